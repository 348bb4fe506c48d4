/* ENCODER_X86_PATH and ENCODER_X86_64_PATH are set in CMakeLists.txt. */

    .section .rodata

    .balign 16
    .globl tunemill_encoder_x86
    .type tunemill_encoder_x86, @object
tunemill_encoder_x86:
    .incbin ENCODER_X86_PATH
.Ltunemill_encoder_x86_end:
    .size tunemill_encoder_x86, .Ltunemill_encoder_x86_end - tunemill_encoder_x86

    .balign 8
    .globl tunemill_encoder_x86_size
    .type tunemill_encoder_x86_size, @object
tunemill_encoder_x86_size:
    .quad .Ltunemill_encoder_x86_end - tunemill_encoder_x86
    .size tunemill_encoder_x86_size, 8

    .balign 16
    .globl tunemill_encoder_x86_64
    .type tunemill_encoder_x86_64, @object
tunemill_encoder_x86_64:
    .incbin ENCODER_X86_64_PATH
.Ltunemill_encoder_x86_64_end:
    .size tunemill_encoder_x86_64, .Ltunemill_encoder_x86_64_end - tunemill_encoder_x86_64

    .balign 8
    .globl tunemill_encoder_x86_64_size
    .type tunemill_encoder_x86_64_size, @object
tunemill_encoder_x86_64_size:
    .quad .Ltunemill_encoder_x86_64_end - tunemill_encoder_x86_64
    .size tunemill_encoder_x86_64_size, 8

/* Without this note the linker would make the program's stack executable. */
    .section .note.GNU-stack, "", @progbits
