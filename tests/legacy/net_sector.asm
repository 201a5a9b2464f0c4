; The boot sector of the drive that net_rom.asm's ROM serves: the BIOS
; loads it at 0000:7C00 with its drive in DL. It prints one line on COM1
; and on the debug console, naming itself, the PCI place of the network
; card whose ROM served it (the ROM writes the card's bus/device/function
; at CARD_BDF of the copy it reads out) and the drive, then ends QEMU
; through isa-debug-exit, as the other test media do:
;   Marrowgate test medium NET-ROM (PCI 00:04.0): started by the BIOS from drive 0x80
; Assemble with: nasm -f bin -o net_sector.bin net_sector.asm
bits 16
org 0x7C00

CARD_BDF    equ 0x1B8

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
    mov bx, [0x7C00 + CARD_BDF]
    mov al, bh                  ; bus
    call put_hex_byte
    mov al, ':'
    call put_char
    mov al, bl                  ; device
    shr al, 3
    call put_hex_byte
    mov al, '.'
    call put_char
    mov al, bl                  ; function
    and al, 7
    call put_hex_digit
    mov si, line_middle
    call put_text
    mov al, [drive]
    call put_hex_byte
    mov si, line_end
    call put_text
    jmp end_qemu

%include "output.inc"

line:        db "Marrowgate test medium NET-ROM (PCI ", 0
line_middle: db "): started by the BIOS from drive 0x", 0
line_end:    db 13, 10, 0
drive:       db 0

%if $ - $$ > CARD_BDF
  %error "the code and text must end before CARD_BDF"
%endif
    times 510 - ($ - $$) db 0
    dw 0xAA55
