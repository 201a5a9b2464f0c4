; A network bootstrap program: a PXE stack (iPXE's legacy ROM here) loads it
; over TFTP at 0000:7C00 and jumps to it with ES:BX pointing at its PXENV+
; structure and, at SS:SP+4, a far pointer to its !PXE structure. It checks
; each by signature and checksum, prints one line saying which it found on
; COM1 and on the debug console, then ends QEMU through isa-debug-exit.
; The line holds no address, so it is the same on every run.
; Assemble with: nasm -f bin -o out pxe_boot.asm
bits 16
org 0x7C00

start:
    ; The far pointer to !PXE sits on the PXE stack's stack: read it before
    ; anything moves SP. CS is 0 here, DS is whatever the stack left.
    mov bp, sp
    mov ax, [ss:bp + 4]
    mov [cs:pxe_ptr], ax
    mov ax, [ss:bp + 6]
    mov [cs:pxe_ptr + 2], ax
    mov [cs:pxenv_ptr], bx
    mov [cs:pxenv_ptr + 2], es
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    cld

    mov si, line
    call put_text
    mov si, pxenv_sig
    mov cx, pxenv_sig_len
    mov bx, PXENV_LENGTH
    les di, [pxenv_ptr]
    call check_structure
    setz [found_pxenv]
    mov si, pxe_sig
    mov cx, pxe_sig_len
    mov bx, PXE_LENGTH
    les di, [pxe_ptr]
    call check_structure
    setz [found_pxe]

    ; found_pxenv + 2 * found_pxe picks the ending.
    mov bl, [found_pxe]
    shl bl, 1
    or bl, [found_pxenv]
    xor bh, bh
    shl bx, 1
    mov si, [endings + bx]
    call put_text
    jmp end_qemu

; The offsets of each structure's length byte; the checksum byte makes the
; bytes of that length sum to zero.
PXENV_LENGTH equ 8
PXE_LENGTH   equ 4

; In: ES:DI a structure, DS:SI its signature, CX the signature's length, BX
; the offset of its length byte. Out: ZF set when the signature is there and
; the structure's bytes sum to zero.
check_structure:
    ; A pointer with its offset brought under 16, so the structure cannot
    ; wrap around its segment.
    mov ax, di
    shr ax, 4
    mov dx, es
    add dx, ax
    mov es, dx
    and di, 0x0F
    push di
    repe cmpsb
    pop di
    jne .done
    mov cl, [es:di + bx]
    xor ch, ch
    cmp cx, bx                  ; a length short of its own field is no structure
    jbe .no
    xor al, al
.sum:
    add al, [es:di]
    inc di
    loop .sum
    test al, al
    ret
.no:
    or al, 1                    ; clears ZF
.done:
    ret

%include "output.inc"

line:       db "Marrowgate test medium NET: started by the network boot, ", 0
pxenv_sig:  db "PXENV+"
pxenv_sig_len equ $ - pxenv_sig
pxe_sig:    db "!PXE"
pxe_sig_len equ $ - pxe_sig
endings:    dw found_none, found_pxenv_only, found_pxe_only, found_both
found_none:       db "neither PXENV+ nor !PXE found", 13, 10, 0
found_pxenv_only: db "PXENV+ found, no !PXE", 13, 10, 0
found_pxe_only:   db "!PXE found, no PXENV+", 13, 10, 0
found_both:       db "PXENV+ and !PXE found", 13, 10, 0

pxenv_ptr:   dd 0
pxe_ptr:     dd 0
found_pxenv: db 0
found_pxe:   db 0
