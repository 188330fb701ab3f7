// The console's screen with its rendering: the model plus what has to be
// sent to the host so that the host shows the same. Output goes into `Out`;
// the caller writes it out (to the terminal, a pipe, or a test's string).
//
// Terminal rendering: characters as UTF-8, cursor moves as relative ANSI
// sequences (ESC[nA / ESC[nB for rows, ESC[nG or CR for the column) from a
// tracked terminal cursor, so that it does not matter where on the real
// screen the program started. A character that the cell already holds sends
// nothing, and a cursor move is only sent before real output (or when the
// cursor must be shown: before a key is read, at the end).
//
// Plain rendering (pipe, file): the screen's text row by row, no escape
// sequence. A row is written, from column 1 to the rightmost column written
// in it, followed by "\n", when it ends (line end, wrap, move to another
// row, end of the program), and also as it stands before a key is read.
//
// Either rendering sends each character as its UTF-8 glyph, or, for a
// terminal whose character set is not UTF-8, as an ASCII stand-in, so that
// no byte of 0x80 or above is sent.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "term/screen_model.h"

namespace term::screen {

enum class RenderMode { Terminal, Plain };
enum class Glyphs { Utf8, Ascii };

// Appends how the character is shown with the given glyphs.
void AppendGlyph(std::string& out, Glyphs glyphs, std::uint8_t ch);

// The row being written in plain rendering.
struct PlainRow {
  std::array<std::uint8_t, kMaxSize> Cells{};
  int Rightmost = 0;   // rightmost column written, 0 when none
  bool Dirty = false;  // changed since it was last written out
};

struct Screen {
  Model View;
  RenderMode Mode = RenderMode::Plain;
  Glyphs Shown = Glyphs::Utf8;  // kept by ScreenStart
  // Terminal rendering: where the terminal's own cursor stands, in screen
  // coordinates. It differs from the model's cursor while a move is pending.
  int TermX = 1;
  int TermY = 1;
  PlainRow Row;
  std::string Out;  // bytes to send, in order
};

// Starts a fresh screen. A terminal screen starts with the cursor in column 1
// of the bottom row (where a shell leaves its prompt); a plain one in row 1.
void ScreenStart(Screen& s, RenderMode mode, int width, int height);

void ScreenPut(Screen& s, std::uint8_t ch);
// Writes a character that must stay in the cursor's row: in the last column
// the cursor does not move on, and a later one replaces that cell.
void ScreenPutInRow(Screen& s, std::uint8_t ch);
void ScreenWrite(Screen& s, std::string_view text);
void ScreenLineEnd(Screen& s);
// A position outside the screen is ignored.
void ScreenGotoXY(Screen& s, int column, int row);
// On a terminal, sends the move that puts the terminal's cursor where the
// model's stands, now rather than before the next output; in plain
// rendering nothing.
void ScreenShowCursor(Screen& s);
// Makes what is on the screen visible before the program waits for a key:
// the terminal cursor goes where the model's is; a plain row is written as it
// stands (once, unless it changes again).
void ScreenBeforeKey(Screen& s);
// Ends a partly written row so that what follows stands on its own line: on
// a terminal a line end when the cursor is not in column 1; in plain
// rendering the row is written out. Calling it again adds nothing.
void ScreenFinish(Screen& s);
// After the program was stopped and continued (the shell may have written
// on the terminal meanwhile): on a terminal the cursor's row is drawn again
// in full on the terminal's current line; in plain rendering the row as it
// stands is written again before the next key is read.
void ScreenRedrawRow(Screen& s);
// The row being written in plain rendering, as it stands, with the given
// glyphs: the text of a question shown elsewhere too.
[[nodiscard]] std::string ScreenPlainRowText(const Screen& s, Glyphs glyphs);

// ---- the two renderers, called by the functions above -------------------
void TerminalPut(Screen& s, const PutResult& put, std::uint8_t ch);
void TerminalLineEnd(Screen& s, int rowBefore);
void TerminalSync(Screen& s);
void TerminalRedrawRow(Screen& s);

void PlainPut(Screen& s, const PutResult& put, std::uint8_t ch);
void PlainEndRow(Screen& s);
void PlainRowChange(Screen& s);
void PlainBeforeKey(Screen& s);

}  // namespace term::screen
