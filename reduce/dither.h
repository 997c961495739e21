#pragma once
// Dither engines: map a picture's pixels, row by row in serpentine order (even rows left
// to right, odd rows right to left), to palette indexes through a colour lookup. The base
// engine takes the nearest colour; the others spread each pixel's error (wanted minus
// chosen, per channel) over pixels not yet visited, with the kernel mirrored on
// right-to-left rows. A value is clamped to 0..255 where it is looked up, never in the
// error cells, so no single error exceeds 255 in size.
//
// Two ways to drive an engine, with the same result:
//  - per pixel: for each row, visit columns from Cursor() by Step() while
//    0 <= Cursor() < Columns(), call DitherPixel with that pixel's colour and store the
//    index at the column read; then call EndRow.
//  - per row: DitherRow does exactly that for one row, including EndRow, without a
//    virtual call per pixel.
#include <cstdint>
#include <memory>
#include <vector>

#include "reduce/color_lookup.h"

namespace vorlix {

// How ReduceBitmapColors maps pixels: the nearest colour, or one of six error diffusions.
enum class DitherMethod : uint8_t {
    DitherNearest = 0,
    DitherFloydSteinberg = 1,
    DitherStucki = 2,
    DitherSierra = 3,
    DitherJaJuNi = 4,
    DitherSteveArche = 5,
    DitherBurkes = 6,
};

class TDitherEngine {
public:
    // columns is the row width in pixels (at least 0); lookup is not owned.
    TDitherEngine(int columns, TColorLookup& lookup);
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    // The index for the pixel at Cursor(); chosen receives that entry's colour. Advances
    // Cursor().
    virtual uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, RGBColor& chosen);
    uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue) {
        RGBColor chosen;
        return DitherPixel(red, green, blue, chosen);
    }
    // Ends a row: the next one runs the other way.
    virtual void EndRow();
    // One whole row: src holds Columns() pixels of bytesPerPixel bytes each, blue, green,
    // red first; dst receives Columns() indexes. Ends the row.
    virtual void DitherRow(const uint8_t* src, uint8_t* dst, int bytesPerPixel = 3);

    int Columns() const { return columns_; }
    int Step() const { return step_; }
    int Cursor() const { return cursor_; }
    TColorLookup& Mapper() const { return *mapper_; }
    // Moves Cursor() on by Step() without touching the error cells (a pixel skipped, such
    // as a transparent one in frame rendering).
    void AdvanceColumn() { cursor_ += step_; }

protected:
    // Negates Step and puts Cursor at the first column of the new direction.
    void TurnRow() {
        step_ = -step_;
        cursor_ = step_ > 0 ? 0 : columns_ - 1;
    }

    TColorLookup* mapper_;
    int columns_;
    int step_ = 1;
    int cursor_ = 0;
};

// One row of error cells holding red, green and blue side by side.
struct TErrorRow {
    std::vector<int32_t> cells;
    int32_t* At(int cell) { return cells.data() + 3 * cell; }
};

// 7/16 to the next pixel, 3/16, 5/16 and 1/16 to the three pixels below; one row of
// cells serves both the current and the next row.
class TFloydSteinbergDitherer final : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int columns, TColorLookup& lookup);
    using TDitherEngine::DitherPixel;
    uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, RGBColor& chosen) override;
    void EndRow() override;
    void DitherRow(const uint8_t* src, uint8_t* dst, int bytesPerPixel = 3) override;

    template <class L>
    uint8_t Pixel(L& map, int red, int green, int blue, RGBColor& chosen);

private:
    TErrorRow row_;
    int cell_ = 0;
    int32_t carry_[3] = {}, pendingBelow_[3] = {}, pendingBehind_[3] = {};
};

// A tap of a diffusion kernel: weight w to the cell `offset` columns ahead (negative:
// behind) in row `row` (0 the current row).
struct TKernelTap {
    int row, offset, weight;
};

// The cells of a kernel engine: `rows` rows of Columns + 2 * margin cells.
class TErrorRows {
public:
    TErrorRows(int rows, int columns, int margin);
    int32_t* Row(int r) { return rows_[r]; }
    // Zeroes row 0 and moves it to the back.
    void Rotate();
    int Count() const { return count_; }

private:
    std::vector<int32_t> storage_;
    int32_t* rows_[4] = {};
    int count_;
    size_t rowCells_;
};

// The 5-wide, 3-row kernels.
class T5by3Ditherer : public TDitherEngine {
public:
    using TDitherEngine::DitherPixel;
    uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, RGBColor& chosen) override;
    void EndRow() override;
    // Adds the weighted error e of one channel around the cursor cells.
    virtual void SpreadError(int channel, int error) = 0;
    int Denominator() const { return denominator_; }
    int DoubleStep() const { return 2 * step_; }

protected:
    T5by3Ditherer(int columns, TColorLookup& lookup, int denominator);
    template <class Kernel, class L>
    uint8_t PixelK(L& map, int red, int green, int blue, RGBColor& chosen);
    template <class Kernel>
    void SpreadK(int channel, int error);

    TErrorRows rows_;
    int denominator_;
    int cell_ = 2;
};

class TStuckiDitherer final : public T5by3Ditherer {
public:
    TStuckiDitherer(int columns, TColorLookup& lookup);
    void SpreadError(int channel, int error) override;
    void DitherRow(const uint8_t* src, uint8_t* dst, int bytesPerPixel = 3) override;
    struct Kernel;
};

class TSierraDitherer final : public T5by3Ditherer {
public:
    TSierraDitherer(int columns, TColorLookup& lookup);
    void SpreadError(int channel, int error) override;
    void DitherRow(const uint8_t* src, uint8_t* dst, int bytesPerPixel = 3) override;
    struct Kernel;
};

class TJaJuNiDitherer final : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int columns, TColorLookup& lookup);
    void SpreadError(int channel, int error) override;
    void DitherRow(const uint8_t* src, uint8_t* dst, int bytesPerPixel = 3) override;
    struct Kernel;
};

class TSteveArcheDitherer final : public TDitherEngine {
public:
    TSteveArcheDitherer(int columns, TColorLookup& lookup);
    using TDitherEngine::DitherPixel;
    uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, RGBColor& chosen) override;
    void EndRow() override;
    void DitherRow(const uint8_t* src, uint8_t* dst, int bytesPerPixel = 3) override;
    struct Kernel;
    int DoubleStep() const { return 2 * step_; }
    int TripleStep() const { return 3 * step_; }

private:
    TErrorRows rows_;
    int cell_ = 3;
};

class TBurkesDitherer final : public TDitherEngine {
public:
    TBurkesDitherer(int columns, TColorLookup& lookup);
    using TDitherEngine::DitherPixel;
    uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, RGBColor& chosen) override;
    void EndRow() override;
    void DitherRow(const uint8_t* src, uint8_t* dst, int bytesPerPixel = 3) override;
    struct Kernel;
    int DoubleStep() const { return 2 * step_; }

private:
    TErrorRows rows_;
    int cell_ = 2;
};

// The engine of a DitherMethod, or null for a value above DitherBurkes.
std::unique_ptr<TDitherEngine> MakeDitherEngine(DitherMethod method, int columns, TColorLookup& lookup);

}  // namespace vorlix
