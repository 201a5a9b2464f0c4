; A legacy test medium: the BIOS loads this sector at 0000:7C00 and jumps
; to it with the drive it booted from in DL. It prints one line naming the
; medium and that drive on COM1 and on the debug console, then ends QEMU
; through isa-debug-exit, so a boot is a clear, fast pass.
; Assemble with: nasm -f bin -DMEDIUM='"HD"' [-DSECTORS=4] -o out boot_sector.asm
bits 16
org 0x7C00

%ifndef MEDIUM
  %error "MEDIUM must name the medium, e.g. -DMEDIUM='\"HD\"'"
%endif
%ifndef SECTORS
  %define SECTORS 1             ; an El Torito no-emulation image loads 4
%endif

start:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    cld
    mov [drive], dl
    mov si, line
    call put_text
    mov al, [drive]
    shr al, 4
    call put_hex_digit
    mov al, [drive]
    call put_hex_digit
    mov si, line_end
    call put_text
    jmp end_qemu

%include "output.inc"

line:     db "Marrowgate test medium ", MEDIUM, ": started by the BIOS from drive 0x", 0
line_end: db 13, 10, 0
drive:    db 0

    times 510 - ($ - $$) db 0
    dw 0xAA55
    times SECTORS * 512 - ($ - $$) db 0
