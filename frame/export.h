// Export of plain C functions under the kernel's names. The kernel's platform
// shows C functions with a leading underscore in the export table; on ELF we
// give the symbol that name explicitly so the tables read the same.
#ifndef NEROLA_FRAME_EXPORT_H
#define NEROLA_FRAME_EXPORT_H

#define NEROLA_EXPORT __attribute__((visibility("default")))
#define NEROLA_EXPORT_AS(symbol) __asm__(symbol)

#endif  // NEROLA_FRAME_EXPORT_H
