// Plain rendering: the screen's text, row by row.
#include <algorithm>

#include "term/screen.h"

namespace term::screen {

namespace {

// Leaves the cells and Rightmost alone, so the same row can be output again after more characters
// are put.
void AppendRow(Screen& s) {
  for (int i = 0; i < s.Row.Rightmost; ++i) AppendGlyph(s.Out, s.Shown, s.Row.Cells[static_cast<std::size_t>(i)]);
  s.Out += '\n';
  s.Row.Dirty = false;
}

void ClearRow(Screen& s) {
  // Must run before Rightmost is zeroed; PlainPut raised it over each column written, so no cell
  // beyond it needs blanking.
  std::fill_n(s.Row.Cells.begin(), s.Row.Rightmost, static_cast<std::uint8_t>(' '));
  s.Row.Rightmost = 0;
  s.Row.Dirty = false;
}

}  // namespace

void PlainPut(Screen& s, const PutResult& put, std::uint8_t ch) {
  s.Row.Cells[static_cast<std::size_t>(put.Column - 1)] = ch;
  s.Row.Rightmost = std::max(s.Row.Rightmost, put.Column);
  s.Row.Dirty = true;
  if (put.Wrapped) PlainEndRow(s);
}

void PlainEndRow(Screen& s) {
  AppendRow(s);
  ClearRow(s);
}

void PlainRowChange(Screen& s) {
  if (s.Row.Rightmost > 0) {
    PlainEndRow(s);
  } else {
    ClearRow(s);
  }
}

void PlainBeforeKey(Screen& s) {
  // Not cleared: a prompt shown before a key comes out again, whole, once typed characters extend
  // it.
  if (s.Row.Dirty && s.Row.Rightmost > 0) AppendRow(s);
}

}  // namespace term::screen
