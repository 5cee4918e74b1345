// Identifiers of setup.exe's resources, for setup.rc. Kept free of C++ so that the
// resource compiler can read it; C++ code takes them typed from setup_contract.h, which
// the tools that brand a copy of setup.exe include as well.
#pragma once

#define IDS_PLEASE_WAIT 1      // "Please wait ...", drawn on the start screen
#define IDB_PRODUCT_LOGO 101   // 150 x 49, 16 colours
#define IDB_MAKER_LOGO 102     // 73 x 85, 16 colours; only 72 x 84 are drawn
#define IDR_MAINFRAME 128      // the program file's icon group
