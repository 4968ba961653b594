// DRAWPANE: a drawing of any version REVSHIFT reads (DWG), read in process by the converter's
// model reader and painted by the whole drawing's painter, as a DXF file's whole drawing is.
#pragma once
#include "drawpane/dxf_reader.h"
#include "platform/win/types.h"

namespace drawpane {

// True when the file begins as a drawing does ("AC" and a digit: every release's version
// string), whatever its name.
bool looksLikeDrawing(const char* path);

// The drawing at path on both contexts, as readDxfDrawing reads a DXF file: with reading.whole
// the whole drawing (blocks, layers on, off and frozen, colours), else the lines and polylines
// of its entities, both mapped from the drawing's own extents. dxfRead; dxfNotOpened or
// dxfReadFailed with the cause; dxfNotDrawing for a drawing the converter refuses, with its
// words in reading.refusal.
int readDwgDrawing(const char* path, win::HDC paintDC, win::HDC metafileDC, DxfReading& reading);

// readDwgDrawing for a file that looks like a drawing, readDxfDrawing for any other.
int readDrawingFile(const char* path, win::HDC paintDC, win::HDC metafileDC, DxfReading& reading);

}  // namespace drawpane
