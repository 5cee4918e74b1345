// The mark of the small pieces the loops of steps are built from (the range decoder's
// LocalState, the window's match copy, the model searches).
#pragma once

// The pieces below must melt into their caller's loop: a call would force the locals of
// LocalState into memory. At -O2 GCC 12 left Renormalize out of line, a call per symbol
// (4% more instructions). Inlined everywhere, they also leave no out-of-line copy that
// the linker could take from a file compiled for another instruction set.
#define QCODEC_HOT [[gnu::always_inline]] inline
