// The screen model: grid, cursor, wrap and scroll.
#include "term/screen_model.h"

#include <algorithm>

namespace term::screen {

namespace {

// The cell of a row of the screen (1 to Height) in the ring of rows that
// starts at Top (below Height): a subtraction rather than a division, as
// every character put goes through here.
std::size_t Index(const Model& model, int column, int row) {
  int ringRow = model.Top + row - 1;
  if (ringRow >= model.Height) ringRow -= model.Height;
  return static_cast<std::size_t>(ringRow) * kMaxSize + static_cast<std::size_t>(column - 1);
}

void ClearRingRow(Model& model, int row) {
  const auto first = model.Cells.begin() + static_cast<std::ptrdiff_t>(Index(model, 1, row));
  std::fill(first, first + model.Width, kUnknownCell);
}

}  // namespace

// Only value is capped at kMaxSize; fallback is returned as given.
int ClampSize(int value, int fallback) {
  if (value <= 0) return fallback;
  return std::min(value, kMaxSize);
}

void ModelInit(Model& model, int width, int height, int x, int y) {
  model.Width = ClampSize(width, 80);
  model.Height = ClampSize(height, 25);
  model.X = std::clamp(x, 1, model.Width);
  model.Y = std::clamp(y, 1, model.Height);
  model.Top = 0;
  // Only the first Width cells of each row are ever used: the rest of a row
  // stays untouched.
  model.Cells.resize(static_cast<std::size_t>(model.Height) * kMaxSize);
  // resize keeps old cells when a model is set up again, so the visible rows are cleared here;
  // Index needs Height and Top set by now.
  for (int row = 1; row <= model.Height; ++row) ClearRingRow(model, row);
}

std::int16_t CellAt(const Model& model, int column, int row) {
  if (column < 1 || column > model.Width || row < 1 || row > model.Height) return kUnknownCell;
  return model.Cells[Index(model, column, row)];
}

// Scrolls without moving cells: the old top ring row becomes the bottom one and is cleared, or its
// text would reappear there. The cursor stays.
void ModelScroll(Model& model) {
  model.Top = (model.Top + 1) % model.Height;
  ClearRingRow(model, model.Height);
}

bool ModelLineEnd(Model& model) {
  model.X = 1;
  if (model.Y < model.Height) {
    ++model.Y;
    return false;
  }
  ModelScroll(model);
  return true;
}

PutResult ModelPutAtRowEnd(Model& model, std::uint8_t ch) {
  PutResult result;
  result.Column = model.X;
  result.Row = model.Y;
  std::int16_t& cell = CursorCell(model);
  result.Changed = cell != static_cast<std::int16_t>(ch);
  cell = static_cast<std::int16_t>(ch);
  result.Wrapped = true;
  result.Scrolled = ModelLineEnd(model);
  return result;
}

PutResult ModelPutInRow(Model& model, std::uint8_t ch) {
  if (model.X < model.Width) return ModelPut(model, ch);
  PutResult result;
  result.Column = model.X;
  result.Row = model.Y;
  std::int16_t& cell = CursorCell(model);
  result.Changed = cell != static_cast<std::int16_t>(ch);
  cell = static_cast<std::int16_t>(ch);
  return result;
}

bool ModelGotoXY(Model& model, int column, int row) {
  if (column < 1 || column > model.Width || row < 1 || row > model.Height) return false;
  model.X = column;
  model.Y = row;
  return true;
}

std::string ModelRow(const Model& model, int row) {
  std::string text;
  if (row < 1 || row > model.Height) return text;
  text.reserve(static_cast<std::size_t>(model.Width));
  for (int column = 1; column <= model.Width; ++column) {
    const std::int16_t cell = model.Cells[Index(model, column, row)];
    text += cell == kUnknownCell ? ' ' : static_cast<char>(cell);
  }
  return text;
}

}  // namespace term::screen
