// Message-send trampolines of the stand-in Objective-C runtime (x86-64 System V).
// Each one saves every argument register (six integer, eight vector, and al for variadic callees),
// asks the runtime for the implementation, restores the registers and jumps to it, so the method
// receives exactly the arguments of the call: records on the stack stay where the caller put them.

    .text

// Saves the argument registers in a 208-byte frame below rbp (rsp stays 16-byte aligned).
.macro SAVE_ARGS
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    subq $208, %rsp
    movq %rdi, 0(%rsp)
    movq %rsi, 8(%rsp)
    movq %rdx, 16(%rsp)
    movq %rcx, 24(%rsp)
    movq %r8, 32(%rsp)
    movq %r9, 40(%rsp)
    movq %rax, 48(%rsp)
    movdqa %xmm0, 64(%rsp)
    movdqa %xmm1, 80(%rsp)
    movdqa %xmm2, 96(%rsp)
    movdqa %xmm3, 112(%rsp)
    movdqa %xmm4, 128(%rsp)
    movdqa %xmm5, 144(%rsp)
    movdqa %xmm6, 160(%rsp)
    movdqa %xmm7, 176(%rsp)
.endm

// Restores them, keeps the implementation (rax of the lookup) in r11 and drops the frame.
.macro RESTORE_ARGS_AND_JUMP
    movq %rax, %r11
    movq 0(%rsp), %rdi
    movq 8(%rsp), %rsi
    movq 16(%rsp), %rdx
    movq 24(%rsp), %rcx
    movq 32(%rsp), %r8
    movq 40(%rsp), %r9
    movq 48(%rsp), %rax
    movdqa 64(%rsp), %xmm0
    movdqa 80(%rsp), %xmm1
    movdqa 96(%rsp), %xmm2
    movdqa 112(%rsp), %xmm3
    movdqa 128(%rsp), %xmm4
    movdqa 144(%rsp), %xmm5
    movdqa 160(%rsp), %xmm6
    movdqa 176(%rsp), %xmm7
.endm

.macro LEAVE_AND_JUMP
    leave
    .cfi_def_cfa %rsp, 8
    jmpq *%r11
.endm

// id objc_msgSend(id self, SEL op, ...): a nil receiver answers zero in every return register.
    .globl objc_msgSend
    .type objc_msgSend, @function
objc_msgSend:
    .cfi_startproc
    testq %rdi, %rdi
    jz 1f
    SAVE_ARGS
    call standin_objc_lookup
    RESTORE_ARGS_AND_JUMP
    LEAVE_AND_JUMP
1:
    xorl %eax, %eax
    xorl %edx, %edx
    pxor %xmm0, %xmm0
    pxor %xmm1, %xmm1
    ret
    .cfi_endproc
    .size objc_msgSend, .-objc_msgSend

// void objc_msgSend_stret(void *result, id self, SEL op, ...): the record is returned in memory.
    .globl objc_msgSend_stret
    .type objc_msgSend_stret, @function
objc_msgSend_stret:
    .cfi_startproc
    testq %rsi, %rsi
    jz 1f
    SAVE_ARGS
    movq %rsi, %rdi
    movq %rdx, %rsi
    call standin_objc_lookup
    RESTORE_ARGS_AND_JUMP
    LEAVE_AND_JUMP
1:
    movq %rdi, %rax
    ret
    .cfi_endproc
    .size objc_msgSend_stret, .-objc_msgSend_stret

// id objc_msgSendSuper(struct objc_super *super, SEL op, ...): the search starts at
// super->super_class and the method receives super->receiver as self.
    .globl objc_msgSendSuper
    .type objc_msgSendSuper, @function
objc_msgSendSuper:
    .cfi_startproc
    SAVE_ARGS
    call standin_objc_lookupSuper
    RESTORE_ARGS_AND_JUMP
    movq 0(%rdi), %rdi
    LEAVE_AND_JUMP
    .cfi_endproc
    .size objc_msgSendSuper, .-objc_msgSendSuper

// void objc_msgSendSuper_stret(void *result, struct objc_super *super, SEL op, ...).
    .globl objc_msgSendSuper_stret
    .type objc_msgSendSuper_stret, @function
objc_msgSendSuper_stret:
    .cfi_startproc
    SAVE_ARGS
    movq %rsi, %rdi
    movq %rdx, %rsi
    call standin_objc_lookupSuper
    RESTORE_ARGS_AND_JUMP
    movq 0(%rsi), %rsi
    LEAVE_AND_JUMP
    .cfi_endproc
    .size objc_msgSendSuper_stret, .-objc_msgSendSuper_stret

    .section .note.GNU-stack, "", @progbits
