// Export of plain C functions under the kernel's names. The kernel's platform
// shows C functions with a leading underscore in the export table; on ELF we
// give the symbol that name explicitly so the tables read the same. On 32-bit
// Windows the compiler adds that underscore itself, so the label names the
// very symbol it would have made, and the library's module-definition file
// (not an attribute) says which functions leave the DLL.
#ifndef NEROLA_FRAME_EXPORT_H
#define NEROLA_FRAME_EXPORT_H

#ifdef _WIN32
#define NEROLA_EXPORT
#else
#define NEROLA_EXPORT __attribute__((visibility("default")))
#endif
#define NEROLA_EXPORT_AS(symbol) __asm__(symbol)

#endif  // NEROLA_FRAME_EXPORT_H
