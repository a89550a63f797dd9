#pragma once

// The text form of a component stream: what formc compiles and dumps, and
// what the fuzz targets drive without a process around them.

#include "Streaming.h"
#include "SysUtils.h"

#include <cstddef>
#include <string>
#include <string_view>

// A text the parser refuses, with where it went wrong (1-based; the column
// counts bytes).
class EFormSyntax : public Exception {
public:
    EFormSyntax(int Line, int Column, const std::string& What)
        : Exception(What), FLine(Line), FColumn(Column) {}
    int Line() const noexcept { return FLine; }
    int Column() const noexcept { return FColumn; }

private:
    int FLine;
    int FColumn;
};

// Parses a text description. Whatever it returns, TWriter::WriteImage writes
// and TReader::ReadImage reads back: the reader's limits are refused here,
// where a line and column can be named.
TComponentImage ParseFormText(std::string_view Text);

// The text of a component as the reader gives it. Names the text form cannot
// carry as plain names are written as quoted strings, so nothing is lost.
std::string PrintFormText(const TComponentImage& Root);
