#pragma once
// Random123's gcc feature header refuses processors it was not tried on, and
// WebAssembly is one of them. Philox4x32, all the lab takes from it, is portable
// C++ (32 x 32 -> 64-bit products and 32-bit words): the header is read here once
// as for a 64-bit processor without x86 extensions, and its include guard keeps it
// from being read again. (Given to the compiler with -include.)
#if defined(__wasm__)
#define __riscv 1
#include <Random123/features/gccfeatures.h>
#undef __riscv
#endif
