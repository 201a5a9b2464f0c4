; A network card's legacy option ROM that serves a drive of its own, as the
; ROMs of iSCSI and AoE boot cards present a remote disk as a BIOS drive:
; the case a CSM's NET class (BBS type 06h, embedded network) exists for.
; - Its PCI data structure carries the card's vendor and device IDs
;   (VENDOR, DEVICE) and the network class 02 00 00; its $PnP header the
;   device type 02 00 00, a product name, a BCV and no BEV.
; - Init (far call at offset 3, AX = the card's PCI bus/device/function)
;   keeps that location in the ROM, the checksum balanced, and hooks
;   nothing: the signature and the size byte stay as they are.
; - The BCV (far call) hooks INT 13h and adds one hard drive, 80h plus the
;   BDA's disk count (40:75), which it then increments. The drive is one
;   cylinder of 16 heads and 63 sectors: its first sector is the boot
;   sector of net_sector.asm (SECTOR, assembled first), with the card's
;   bus/device/function at CARD_BDF, every other sector zeros.
; The ROM is 4 KiB: edk2's PCI bus driver takes a 2-KiB ROM BAR as no ROM.
; Its checksum byte is set by make-media.sh (the last byte of the image).
; Assemble with: nasm -f bin -DVENDOR=0x10EC -DDEVICE=0x8139
;                -DSECTOR='"net_sector.bin"' -o net.rom net_rom.asm
bits 16
org 0

%ifndef VENDOR
  %error "VENDOR must be the card's PCI vendor ID, e.g. -DVENDOR=0x10EC"
%endif
%ifndef DEVICE
  %error "DEVICE must be the card's PCI device ID, e.g. -DDEVICE=0x8139"
%endif
%ifndef SECTOR
  %error "SECTOR must name the assembled boot sector, e.g. -DSECTOR='\"net_sector.bin\"'"
%endif

ROM_SIZE    equ 4096
CARD_BDF    equ 0x1B8           ; where the boot sector finds its card
HEADS       equ 16
SECTORS     equ 63

%define LOHI(a) (((a) - $$) & 0xFF) + ((((a) - $$) >> 8) & 0xFF)
; The $PnP header's bytes but its checksum, added up.
%define PNP_BYTES '$' + 'P' + 'n' + 'P' + 1 + 2 + LOHI(manufacturer) + LOHI(product_name) + 2 + 4 + LOHI(bcv)
%define PNP_SUM (0x100 - ((PNP_BYTES) & 0xFF)) & 0xFF

header:
    db 0x55, 0xAA
    db ROM_SIZE / 512
    jmp near init               ; offset 3: the init entry
    times 0x18 - ($ - $$) db 0
    dw pci_data                 ; 18h: the PCI data structure
    dw pnp_header               ; 1Ah: the $PnP expansion header

pci_data:
    db "PCIR"
    dw VENDOR, DEVICE
    dw 0                        ; no vital product data
    dw 0x18                     ; this structure's length
    db 0                        ; its revision: PCI 2.x
    db 0x00, 0x00, 0x02         ; class: network controller, Ethernet
    dw ROM_SIZE / 512           ; the image's length
    dw 1                        ; the code's revision
    db 0                        ; code type: x86, PC-AT compatible
    db 0x80                     ; the last image
    dw 0

    align 16, db 0
pnp_header:
    db "$PnP"
    db 1                        ; revision
    db 2                        ; length in 16-byte units
    dw 0                        ; no next header
    db 0
    db PNP_SUM                  ; checksum: the header's bytes sum to zero
    dd 0                        ; device identifier
    dw manufacturer
    dw product_name
    db 0x02, 0x00, 0x00         ; device type: network, Ethernet
    db 0x04                     ; indicators: an initial program load device
    dw bcv                      ; boot connection vector
    dw 0                        ; disconnect vector
    dw 0                        ; no boot entry vector
    dw 0
    dw 0                        ; no static resource information
pnp_end:

manufacturer: db "Marrowgate", 0
product_name: db "Marrowgate NET-ROM test drive", 0

; What init and the BCV keep: the ROM is writable while the BIOS runs them.
; A BIOS checks the ROM's checksum after init too: what init writes is
; balanced in checksum_balance.
card_bdf:   dw 0xFFFF
checksum_balance: db 0
drive:      db 0
old_int13:  dd 0

init:
    push bx
    mov bx, [cs:card_bdf]
    add bl, bh                  ; what the old bytes added
    mov [cs:card_bdf], ax
    add al, ah                  ; what the new ones add
    sub al, bl
    sub [cs:checksum_balance], al
    pop bx
    xor ax, ax
    retf

bcv:
    push ax
    push ds
    push es
    xor ax, ax
    mov es, ax
    mov ax, 0x40
    mov ds, ax
    mov al, [0x75]              ; the BDA's hard disk count
    add al, 0x80
    mov [cs:drive], al
    inc byte [0x75]
    cli
    mov ax, [es:0x13 * 4]
    mov [cs:old_int13], ax
    mov ax, [es:0x13 * 4 + 2]
    mov [cs:old_int13 + 2], ax
    mov word [es:0x13 * 4], int13
    mov [es:0x13 * 4 + 2], cs
    sti
    pop es
    pop ds
    pop ax
    retf

; INT 13h: this ROM's drive is served here, any other goes on.
int13:
    cmp dl, [cs:drive]
    je .ours
    jmp far [cs:old_int13]
.ours:
    cmp ah, 0x00
    je .done_ok                 ; reset
    cmp ah, 0x02
    je .read
    cmp ah, 0x08
    je .parameters
    cmp ah, 0x15
    je .type
    cmp ah, 0x01
    je .status
    mov ah, 0x01                ; invalid function
    jmp .done_error

.status:
    mov ah, 0
    jmp .done_ok_ah

.type:
    mov ah, 0x03                ; a hard disk
    xor cx, cx
    mov dx, HEADS * SECTORS     ; its sector count, CX:DX
    jmp .done_ok_ah

.parameters:
    mov cx, SECTORS             ; cylinder 0 the last, sector 63 the last
    mov dh, HEADS - 1
    push ds
    push ax
    mov ax, 0x40
    mov ds, ax
    mov dl, [0x75]              ; the number of hard disks
    pop ax
    pop ds
    xor ax, ax
    xor bl, bl
    jmp .done_ok_ah

; AL sectors from CHS CH/CL/DH to ES:BX; only cylinder 0 exists.
.read:
    test al, al
    jz .bad_request
    test ch, ch
    jnz .bad_request
    test cl, 0xC0
    jnz .bad_request
    push ax
    push bx
    push cx
    push dx
    push si
    push di
    push ds
    mov di, bx
    xor ah, ah
    mov si, ax                  ; sectors left
    mov al, dh                  ; LBA = head * SECTORS + sector - 1
    mov ah, SECTORS
    mul ah
    mov dl, cl
    and dx, 0x3F
    add ax, dx
    dec ax
    mov dx, ax                  ; this sector's LBA
    push cs
    pop ds
    cld
.next_sector:
    mov cx, 256
    test dx, dx
    jnz .zeros
    push si
    push di
    mov si, boot_sector
    rep movsw
    pop di
    pop si
    mov ax, [card_bdf]
    mov [es:di + CARD_BDF], ax
    add di, 512
    jmp .sector_done
.zeros:
    xor ax, ax
    rep stosw
.sector_done:
    inc dx
    dec si
    jnz .next_sector
    pop ds
    pop di
    pop si
    pop dx
    pop cx
    pop bx
    pop ax                      ; AL: the sectors read
    xor ah, ah
    jmp .done_ok_ah

.bad_request:
    mov ah, 0x04                ; sector not found
    jmp .done_error

.done_ok:
    xor ah, ah
.done_ok_ah:
    call set_status
    push bp
    mov bp, sp
    and word [bp + 6], ~1       ; the caller's carry flag: clear
    pop bp
    iret
.done_error:
    call set_status
    push bp
    mov bp, sp
    or word [bp + 6], 1         ; the caller's carry flag: set
    pop bp
    iret

; The BDA's status of the last hard disk operation: AH.
set_status:
    push ds
    push bx
    mov bx, 0x40
    mov ds, bx
    mov [0x74], ah
    pop bx
    pop ds
    ret

    align 16, db 0
boot_sector:
    incbin SECTOR
%if $ - boot_sector != 512
  %error "the boot sector must be 512 bytes"
%endif

    times ROM_SIZE - 1 - ($ - $$) db 0
    db 0                        ; the checksum byte (make-media.sh sets it)
