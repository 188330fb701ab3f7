// The screen as the program sees it: a grid of code page 437 cells and a
// cursor, with the old console's rules for wrapping and scrolling. Knows
// nothing of the host; the renderers turn its changes into output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace term::screen {

// The old platform kept columns and rows in 8 bits.
inline constexpr int kMaxSize = 255;
// A cell whose content is not known (nothing written there yet, or the row
// scrolled in); it shows as a blank.
inline constexpr std::int16_t kUnknownCell = -1;

struct Model {
  int Width = 80;
  int Height = 25;
  int X = 1;  // cursor column, 1..Width
  int Y = 1;  // cursor row, 1..Height
  // Rows are kept as a ring so that a scroll costs one row, not the screen:
  // row 1 of the screen is ring row Top.
  int Top = 0;
  // Height rows of kMaxSize cells each, of which the first Width are used:
  // only the rows a screen has take memory (ModelInit sizes them), so that a
  // program whose screen is 25 rows keeps 13 KB here rather than 127 KB.
  std::vector<std::int16_t> Cells = std::vector<std::int16_t>(std::size_t{kMaxSize} * 25);
};

// What writing one character did.
struct PutResult {
  int Column = 1;        // where the character went
  int Row = 1;
  bool Changed = false;  // the cell held something else (or was unknown)
  bool Wrapped = false;  // it was the last column: the cursor went to the next row
  bool Scrolled = false; // ...and that was the bottom row: the screen scrolled up
};

// A width or height clamped to 1..255; `fallback` when not positive.
[[nodiscard]] int ClampSize(int value, int fallback);

// Sets the size (clamped), puts the cursor at (x, y) and makes every cell
// unknown.
void ModelInit(Model& model, int width, int height, int x, int y);

[[nodiscard]] std::int16_t CellAt(const Model& model, int column, int row);

// The cell of the cursor: row Y of the screen is ring row Top + Y - 1, less
// Height where that passes the ring's end (Top is below Height and Y at
// most Height, so one subtraction does).
[[nodiscard]] inline std::int16_t& CursorCell(Model& model) {
  int ringRow = model.Top + model.Y - 1;
  if (ringRow >= model.Height) ringRow -= model.Height;
  return model.Cells.data()[static_cast<std::size_t>(ringRow) * kMaxSize + static_cast<std::size_t>(model.X - 1)];
}

// ModelPut in the last column: the cursor wraps to the next row.
PutResult ModelPutAtRowEnd(Model& model, std::uint8_t ch);

// Stores `ch` at the cursor and moves the cursor on. Every character of
// the screen goes through here: the step within a row is inline, with no
// call and no division.
inline PutResult ModelPut(Model& model, std::uint8_t ch) {
  if (model.X >= model.Width) [[unlikely]] return ModelPutAtRowEnd(model, ch);
  std::int16_t& cell = CursorCell(model);
  PutResult result;
  result.Column = model.X;
  result.Row = model.Y;
  result.Changed = cell != static_cast<std::int16_t>(ch);
  cell = static_cast<std::int16_t>(ch);
  ++model.X;
  return result;
}

// The same, but clipped to the cursor's row: in the last column the cursor
// stays where it is, so later characters replace that cell instead of
// wrapping onto the next row.
PutResult ModelPutInRow(Model& model, std::uint8_t ch);
// Cursor to column 1 of the next row; on the bottom row the screen scrolls.
// Returns whether it scrolled.
bool ModelLineEnd(Model& model);
// Moves the cursor; returns false (and changes nothing) when the position is
// outside the screen.
bool ModelGotoXY(Model& model, int column, int row);
// The screen moves up one row; the new bottom row is unknown.
void ModelScroll(Model& model);
// One row as code page 437 bytes, full width, blanks for unknown cells;
// empty for a row outside the screen.
[[nodiscard]] std::string ModelRow(const Model& model, int row);

}  // namespace term::screen
