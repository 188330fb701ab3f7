// Terminal rendering: UTF-8 glyphs, relative cursor moves, nothing sent for
// cells that already show the character.
#include <string>

#include "term/screen.h"

namespace term::screen {

namespace {

void AppendCsi(std::string& out, int count, char final) {
  out += "\x1b[";
  out += std::to_string(count);
  out += final;
}

// Moves the terminal's cursor to the row, keeping its column.
void MoveToRow(Screen& s, int row) {
  if (row < s.TermY) AppendCsi(s.Out, s.TermY - row, 'A');
  if (row > s.TermY) AppendCsi(s.Out, row - s.TermY, 'B');
  s.TermY = row;
}

void MoveTo(Screen& s, int column, int row) {
  MoveToRow(s, row);
  if (column != s.TermX) {
    if (column == 1) {
      s.Out += '\r';
    } else {
      AppendCsi(s.Out, column, 'G');
    }
    s.TermX = column;
  }
}

// CR LF from the terminal's current row: column 1 of the next row; on the
// bottom row the terminal scrolls, as the model did.
void SendLineEnd(Screen& s) {
  s.Out += "\r\n";
  s.TermX = 1;
  if (s.TermY < s.View.Height) ++s.TermY;
}

}  // namespace

void TerminalPut(Screen& s, const PutResult& put, std::uint8_t ch) {
  if (put.Changed) {
    MoveTo(s, put.Column, put.Row);
    AppendGlyph(s.Out, s.Shown, ch);
    if (put.Wrapped) {
      // The terminal now holds a pending wrap in the last column; a line
      // end puts its cursor where the model's is (and scrolls with it).
      SendLineEnd(s);
    } else {
      // In the last column without a wrap (a write kept in its row) this is
      // past the screen: the terminal holds a pending wrap there, and the
      // next output moves the cursor explicitly first.
      s.TermX = put.Column + 1;
    }
  } else if (put.Scrolled) {
    // Nothing to draw, but the model scrolled: the terminal must too.
    MoveToRow(s, put.Row);
    SendLineEnd(s);
  }
}

void TerminalLineEnd(Screen& s, int rowBefore) {
  MoveToRow(s, rowBefore);
  SendLineEnd(s);
}

void TerminalSync(Screen& s) { MoveTo(s, s.View.X, s.View.Y); }

void TerminalRedrawRow(Screen& s) {
  // The terminal's cursor is on the line that is to show the model's row;
  // where in it, is not known: start from its first column.
  s.Out += '\r';
  s.TermX = 1;
  s.TermY = s.View.Y;
  int rightmost = 0;
  for (int column = 1; column <= s.View.Width; ++column) {
    if (CellAt(s.View, column, s.View.Y) != kUnknownCell) rightmost = column;
  }
  for (int column = 1; column <= rightmost; ++column) {
    const std::int16_t cell = CellAt(s.View, column, s.View.Y);
    AppendGlyph(s.Out, s.Shown, cell == kUnknownCell ? std::uint8_t{' '} : static_cast<std::uint8_t>(cell));
  }
  s.TermX = rightmost + 1;  // past the screen after the last column: a pending wrap
  if (rightmost < s.View.Width) s.Out += "\x1b[K";  // whatever else the line held
  TerminalSync(s);
}

}  // namespace term::screen
