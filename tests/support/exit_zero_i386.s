# The smallest 32-bit x86 Linux program: it only exits, with status 0,
# through the 32-bit system call gate. Whether it runs tells whether the
# kernel runs 32-bit programs at all (32-bit Wine among them).
        .text
        .globl _start
_start:
        movl    $1, %eax        # exit
        xorl    %ebx, %ebx      # status 0
        int     $0x80
