; The boot code of the stick's protective MBR. The stick boots in UEFI mode;
; but a CSM lists it as a legacy hard drive too, and on a PC that lists USB
; disks before its own, "marrowgate HD" may start it. Then, instead of the
; silent hang of an empty MBR, this says what happened on the screen and on
; COM1 and hands the boot back to the BIOS (INT 18h), which goes on to its
; next boot device.
; Assemble with: nasm -f bin -o mbr.bin mbr.asm (440 bytes: the MBR's code
; area; the partition table and signature that follow are sgdisk's).
bits 16
org 0x7C00

COM1 equ 0x3F8

start:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    sti
    cld
    mov si, message
.next:
    lodsb
    test al, al
    jz .done
    mov ah, 0x0E                ; teletype output, page 0
    xor bx, bx
    push ax
    int 0x10
    pop ax
    call put_serial
    jmp .next
.done:
    int 0x18                    ; "no operating system here": the BIOS tries the next device
.halt:                          ; a BIOS that returns from it: stop quietly
    hlt
    jmp .halt

; Writes AL to COM1 once its transmitter is free; a PC without COM1 reads
; 0xFF from the status port and so never waits.
put_serial:
    mov dx, COM1 + 5
    mov ah, al
.wait:
    in al, dx
    test al, 0x20
    jz .wait
    mov al, ah
    mov dx, COM1
    out dx, al
    ret

message: db "Marrowgate boot stick: not a legacy boot disk (boot it in UEFI mode); "
         db "the BIOS goes on to its next device.", 13, 10, 0

%if $ - $$ > 440
  %error "the MBR's code area is 440 bytes"
%endif
    times 440 - ($ - $$) db 0
