// The console's screen: model operations dispatched to the active renderer.
#include "term/screen.h"

#include "zub/cp437.h"

namespace term::screen {

void AppendGlyph(std::string& out, Glyphs glyphs, std::uint8_t ch) {
  if (glyphs == Glyphs::Ascii) {
    out += zub::cp437::ToAscii(ch);
  } else {
    out += zub::cp437::ToUtf8(ch);
  }
}

void ScreenStart(Screen& s, RenderMode mode, int width, int height) {
  s.Mode = mode;
  // Clamped here as well as in ModelInit, because the starting row depends on it: a height of 0
  // becomes 25, and Terminal mode then starts on row 25.
  const int h = ClampSize(height, 25);
  ModelInit(s.View, width, h, 1, mode == RenderMode::Terminal ? h : 1);
  // The terminal's cursor is taken to stand where the model's does; later moves are sent relative
  // to this position.
  s.TermX = s.View.X;
  s.TermY = s.View.Y;
  s.Row = PlainRow{};
  s.Row.Cells.fill(' ');
  s.Out.clear();
}

void ScreenPut(Screen& s, std::uint8_t ch) {
  const PutResult put = ModelPut(s.View, ch);
  if (s.Mode == RenderMode::Terminal) {
    TerminalPut(s, put, ch);
  } else {
    PlainPut(s, put, ch);
  }
}

void ScreenPutInRow(Screen& s, std::uint8_t ch) {
  const PutResult put = ModelPutInRow(s.View, ch);
  if (s.Mode == RenderMode::Terminal) {
    TerminalPut(s, put, ch);
  } else {
    PlainPut(s, put, ch);
  }
}

void ScreenWrite(Screen& s, std::string_view text) {
  // The cast keeps bytes above 127 from turning negative where char is signed.
  for (char c : text) ScreenPut(s, static_cast<std::uint8_t>(c));
}

void ScreenLineEnd(Screen& s) {
  // Taken before the model moves on, as the terminal's line end has to be sent from the row being
  // left.
  const int rowBefore = s.View.Y;
  ModelLineEnd(s.View);
  if (s.Mode == RenderMode::Terminal) {
    TerminalLineEnd(s, rowBefore);
  } else {
    PlainEndRow(s);
  }
}

void ScreenGotoXY(Screen& s, int column, int row) {
  const int rowBefore = s.View.Y;
  // A position outside the screen is ignored: neither cursor nor collected row changes.
  if (!ModelGotoXY(s.View, column, row)) return;
  // A move within the row keeps collecting, so later characters overwrite by column; only another
  // row ends the line.
  if (s.Mode == RenderMode::Plain && row != rowBefore) PlainRowChange(s);
}

void ScreenShowCursor(Screen& s) {
  if (s.Mode == RenderMode::Terminal) TerminalSync(s);
}

void ScreenBeforeKey(Screen& s) {
  if (s.Mode == RenderMode::Terminal) {
    TerminalSync(s);
  } else {
    PlainBeforeKey(s);
  }
}

void ScreenFinish(Screen& s) {
  if (s.Mode == RenderMode::Terminal) {
    TerminalSync(s);
    // Leaves whatever is output next at the start of a fresh line.
    if (s.View.X != 1) ScreenLineEnd(s);
  } else if (s.Row.Rightmost > 0) {
    ScreenLineEnd(s);
  }
}

void ScreenRedrawRow(Screen& s) {
  if (s.Mode == RenderMode::Terminal) {
    TerminalRedrawRow(s);
  } else if (s.Row.Rightmost > 0) {
    // Nothing is output yet; the mark makes PlainBeforeKey output the row again.
    s.Row.Dirty = true;
  }
}

std::string ScreenPlainRowText(const Screen& s, Glyphs glyphs) {
  std::string text;
  for (int i = 0; i < s.Row.Rightmost; ++i) AppendGlyph(text, glyphs, s.Row.Cells[static_cast<std::size_t>(i)]);
  return text;
}

}  // namespace term::screen
