// Cell-level drawing shared by the window library's modules.
#pragma once
#include "revshift/textwin/textwin.h"

namespace cells {

struct Rect {
    int left, top, right, bottom;
    bool empty() const { return left > right || top > bottom; }
};

bool onScreen(int column, int row);
uint16_t at(const uint16_t* page, int column, int row);
void put(int column, int row, uint16_t cell);  // through the video pointer
void recolour(int column, int row, uint8_t attribute);
uint16_t make(uint8_t ch, uint8_t attribute);

uint8_t textAttribute();
uint8_t borderAttribute();
uint8_t barAttribute();

void fill(Rect area, uint8_t ch, uint8_t attribute);
void recolourArea(Rect area, uint8_t attribute);
// The border of a style (1 double, 2 single, any other block) on the ring of `area`.
void drawBorder(Rect area, int style);
// Copies the ring of `area` from a buffer indexed [row - 1][column - 1].
void copyRing(Rect area, const uint16_t (*from)[81]);

// Screen column and row of window-relative (0, 0); the screen's (0, 0) with no window.
int originColumn(const TextWindow* window);
int originRow(const TextWindow* window);
// Inside the border, or the whole rectangle of a window without one.
Rect interior(const TextWindow& window);
// The last column relative text may use: before the right border, or the right column.
int lastTextColumn(const TextWindow& window);

// Writes `text` from (column, row) while the column is at most lastColumn; returns the number
// of characters taken.
int writeText(const char* text, int column, int row, int lastColumn, uint8_t attribute);

// One frame of an animation of `frames` frames has been drawn.
void frameDrawn(int frame, int frames);

}  // namespace cells
