/*
 * Turns rows of pixels into palette indexes and, except in the plain nearest-colour engine, passes
 * each pixel's colour error on to pixels still to come. DitherRow handles the rest of a row and
 * ends it; DitherPixel handles one pixel and leaves the call of EndRow to its caller. cursor_ is
 * the column and cell_ the place in the error cells, and both must move together in the direction
 * of step_. EndRow readies the error cells for the next row and picks the starting cell after
 * TurnRow, since that depends on step_.
 */
#include "reduce/dither.h"

#include <algorithm>

namespace vorlix {

namespace {

// Added error can push a channel out of range: 250 + 20 becomes 255. The engines measure the new
// error from the clamped value, so the 15 cut off are not passed on.
inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Runs one row through fn(map, red, green, blue), which answers the pixel at `cursor` and
// advances it. The lookup's concrete class is picked once per row, so fn inlines its Map.
template <class PixelFn>
void DriveRow(TColorLookup& mapper, const int& cursor, int columns, const uint8_t* src, uint8_t* dst, int bytesPerPixel,
              PixelFn&& fn) {
    RGBColor chosen;
    auto loop = [&](auto& map) {
        // cursor refers to the engine's own column, which fn moves. The loop ends once it leaves
        // the row on either side, so an fn that did not advance it would never finish.
        while (cursor >= 0 && cursor < columns) {
            const int c = cursor;
            const uint8_t* p = src + static_cast<size_t>(c) * bytesPerPixel;
            dst[c] = fn(map, p[2], p[1], p[0], chosen);
        }
    };
    // The casts go by Kind alone, so a lookup must not report the kind of another class; Custom
    // goes through the base class.
    switch (mapper.Kind()) {
        case LookupKind::Slow: loop(static_cast<TSlowColorLookup&>(mapper)); break;
        case LookupKind::Netscape: loop(static_cast<TNetscapeColorLookup&>(mapper)); break;
        case LookupKind::GrayScale: loop(static_cast<TGrayScaleLookup&>(mapper)); break;
        case LookupKind::Monochrome: loop(static_cast<TMonochromeLookup&>(mapper)); break;
        case LookupKind::Custom: loop(mapper); break;
    }
}

// One pixel of a kernel engine: the cell at `cell` of row 0 holds what earlier pixels
// sent this one; the error goes out along the kernel, mirrored by `step`.
template <class Kernel, class L>
inline uint8_t Diffuse(L& map, TErrorRows& rows, int cell, int step, int red, int green, int blue, RGBColor& chosen) {
    // Errors are stored multiplied by their weights and divided only here; half rounds a positive
    // sum to the nearest. With a denominator of 42, a stored 60 gives (60 + 21) / 42 = 1 and 63
    // gives 2.
    constexpr int den = Kernel::kDenominator, half = den / 2;
    const int32_t* in = rows.Row(0) + 3 * cell;
    int v[3] = {Clamp255(red + (in[0] + half) / den), Clamp255(green + (in[1] + half) / den),
                Clamp255(blue + (in[2] + half) / den)};
    uint8_t index = map.Map(v[0], v[1], v[2], chosen);
    const int e[3] = {v[0] - chosen.r, v[1] - chosen.g, v[2] - chosen.b};
    if (e[0] | e[1] | e[2]) {
        for (const TKernelTap& t : Kernel::kTaps) {
            // A step of -1 mirrors the kernel, so offset 1 is the next pixel in either direction.
            // Near the ends of a row the taps land in the margin cells of TErrorRows, which is why
            // there is no range check.
            int32_t* out = rows.Row(t.row) + 3 * (cell + t.offset * step);
            out[0] += t.weight * e[0];
            out[1] += t.weight * e[1];
            out[2] += t.weight * e[2];
        }
    }
    return index;
}

// One pixel of a kernel engine, then the engine's column and cell move on together.
template <class Kernel, class L>
inline uint8_t DiffuseAndAdvance(TDitherEngine& engine, L& map, TErrorRows& rows, int& cell, int red, int green,
                                 int blue, RGBColor& chosen) {
    uint8_t index = Diffuse<Kernel>(map, rows, cell, engine.Step(), red, green, blue, chosen);
    engine.AdvanceColumn();
    cell += engine.Step();
    return index;
}

// Sends out one channel's error with the taps Diffuse uses. T5by3Ditherer::DitherPixel needs this
// form, as it reaches its kernel only through SpreadError.
template <class Kernel>
inline void SpreadChannel(TErrorRows& rows, int cell, int step, int channel, int error) {
    if (!error) return;
    for (const TKernelTap& t : Kernel::kTaps)
        rows.Row(t.row)[3 * (cell + t.offset * step) + channel] += t.weight * error;
}

}  // namespace

// ---------------------------------------------------------------- nearest colour

TDitherEngine::TDitherEngine(int columns, TColorLookup& lookup) : mapper_(&lookup), columns_(std::max(columns, 0)) {}

uint8_t TDitherEngine::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, RGBColor& chosen) {
    uint8_t index = mapper_->MapColor(red, green, blue, chosen);
    AdvanceColumn();
    return index;
}

void TDitherEngine::EndRow() { TurnRow(); }

void TDitherEngine::DitherRow(const uint8_t* src, uint8_t* dst, int bytesPerPixel) {
    // The common case, an octree or given palette without diffusion, needs only the
    // indexes: the lookup walks the rest of the row itself.
    if (mapper_->Kind() == LookupKind::Slow) {
        if (cursor_ >= 0 && cursor_ < columns_) {
            // With 10 columns and the cursor at 3, 7 pixels are left going right and 4 going left.
            // cursor_ then ends at 10 or -1, just outside the row, as it would after single steps.
            const int count = step_ > 0 ? columns_ - cursor_ : cursor_ + 1;
            static_cast<TSlowColorLookup*>(mapper_)->MapRow(src + static_cast<ptrdiff_t>(cursor_) * bytesPerPixel,
                                                            dst + cursor_, count, step_, bytesPerPixel);
            cursor_ += count * step_;
        }
        EndRow();
        return;
    }
    DriveRow(*mapper_, cursor_, columns_, src, dst, bytesPerPixel,
             [this](auto& map, int r, int g, int b, RGBColor& chosen) {
                 uint8_t index = map.Map(r, g, b, chosen);
                 AdvanceColumn();
                 return index;
             });
    EndRow();
}

// ---------------------------------------------------------------- Floyd-Steinberg
//
// Cells 0..Columns+1; the pixel at column c uses cell c (left to right) or c + 2 (right to
// left). Its cell holds what the row above left there; once read it takes this pixel's
// 3/16 share plus the pending shares of its neighbours, so one row of cells carries the
// shares to the next row while Carry takes the 7/16 to the next pixel. A channel whose
// error is 0 leaves the cell and the pending shares as they are.

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int columns, TColorLookup& lookup) : TDitherEngine(columns, lookup) {
    row_.cells.assign(3 * (static_cast<size_t>(columns_) + 2), 0);
}

template <class L>
uint8_t TFloydSteinbergDitherer::Pixel(L& map, int red, int green, int blue, RGBColor& chosen) {
    int32_t* cell = row_.At(cell_);
    // The cell and the carry both hold sixteenths, so they are added before the one division.
    int v[3] = {Clamp255(red + (cell[0] + carry_[0] + 8) / 16), Clamp255(green + (cell[1] + carry_[1] + 8) / 16),
                Clamp255(blue + (cell[2] + carry_[2] + 8) / 16)};
    uint8_t index = map.Map(v[0], v[1], v[2], chosen);
    AdvanceColumn();
    const int e[3] = {v[0] - chosen.r, v[1] - chosen.g, v[2] - chosen.b};
    for (int ch = 0; ch < 3; ++ch) {
        if (e[ch] != 0) {
            // The order matters: each line uses a pending value before the next replaces it. With
            // nothing pending, an error of 16 leaves 48 in the cell, 80 behind, 16 below and a
            // carry of 112, which adds (112 + 8) / 16 = 7 to the next pixel if its cell is 0.
            cell[ch] = pendingBehind_[ch] + 3 * e[ch];
            pendingBehind_[ch] = pendingBelow_[ch] + 5 * e[ch];
            pendingBelow_[ch] = e[ch];
            carry_[ch] = 7 * e[ch];
        } else {
            carry_[ch] = 0;
        }
    }
    cell_ += step_;
    return index;
}

uint8_t TFloydSteinbergDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, RGBColor& chosen) {
    return Pixel(*mapper_, red, green, blue, chosen);
}

void TFloydSteinbergDitherer::EndRow() {
    int32_t* out = row_.At(cell_);
    for (int ch = 0; ch < 3; ++ch) {
        // No later pixel will write out this pending share, so it goes into the cell after the
        // last pixel, before cell_ is set anew. The spare cells at the ends of the row make room
        // for it.
        out[ch] = pendingBehind_[ch];
        carry_[ch] = pendingBelow_[ch] = pendingBehind_[ch] = 0;
    }
    TurnRow();
    cell_ = step_ > 0 ? 0 : columns_ + 1;
}

void TFloydSteinbergDitherer::DitherRow(const uint8_t* src, uint8_t* dst, int bytesPerPixel) {
    DriveRow(*mapper_, cursor_, columns_, src, dst, bytesPerPixel,
             [this](auto& map, int r, int g, int b, RGBColor& chosen) { return Pixel(map, r, g, b, chosen); });
    EndRow();
}

// ---------------------------------------------------------------- kernel engines

TErrorRows::TErrorRows(int rows, int columns, int margin)
    : count_(rows), rowCells_(3 * (static_cast<size_t>(columns) + 2 * static_cast<size_t>(margin))) {
    // A cell has three values, one per channel: 10 columns with a margin of 2 make 14 cells, or 42
    // values a row. rows_ points into storage_, so resizing storage_ would leave the pointers
    // dangling.
    storage_.assign(rowCells_ * static_cast<size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) rows_[r] = storage_.data() + rowCells_ * r;
}

// Moves on by one picture row without copying errors: the used row is cleared and becomes the
// last, and the others move up. Rows A, B, C become B, C and an empty A.
void TErrorRows::Rotate() {
    int32_t* first = rows_[0];
    std::fill(first, first + rowCells_, 0);
    for (int r = 0; r + 1 < count_; ++r) rows_[r] = rows_[r + 1];
    rows_[count_ - 1] = first;
}

// Each kernel row stands on its own line, as the kernels are drawn.
// clang-format off
struct TStuckiDitherer::Kernel {
    // A tap is row, offset and weight. The weights add up to the denominator, so the whole error
    // is passed on. The largest offset and row must fit the margin and row count given to
    // TErrorRows, here 2 and 3.
    static constexpr int kDenominator = 42;
    static constexpr TKernelTap kTaps[] = {
        {0, 1, 8}, {0, 2, 4},
        {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
        {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1},
    };
};

struct TSierraDitherer::Kernel {
    static constexpr int kDenominator = 32;
    static constexpr TKernelTap kTaps[] = {
        {0, 1, 5}, {0, 2, 3},
        {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
        {2, -1, 2}, {2, 0, 3}, {2, 1, 2},
    };
};

struct TJaJuNiDitherer::Kernel {
    static constexpr int kDenominator = 48;
    static constexpr TKernelTap kTaps[] = {
        {0, 1, 7}, {0, 2, 5},
        {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
        {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1},
    };
};

struct TSteveArcheDitherer::Kernel {
    // The pixel right after this one gets nothing; the first share goes two ahead, where an error
    // of 10 stores 320 and later adds (320 + 100) / 200 = 2. Offsets and rows reach 3, hence four
    // error rows with a margin of 3.
    static constexpr int kDenominator = 200;
    static constexpr TKernelTap kTaps[] = {
        {0, 2, 32},
        {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16},
        {2, -2, 12}, {2, 0, 26}, {2, 2, 12},
        {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5},
    };
};

struct TBurkesDitherer::Kernel {
    // No tap goes below row 1, so two error rows are enough.
    static constexpr int kDenominator = 32;
    static constexpr TKernelTap kTaps[] = {
        {0, 1, 8}, {0, 2, 4},
        {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
    };
};
// clang-format on

T5by3Ditherer::T5by3Ditherer(int columns, TColorLookup& lookup, int denominator)
    : TDitherEngine(columns, lookup), rows_(3, columns_, 2), denominator_(denominator) {}

// Does the same sums as Diffuse, but with the denominator in a member and the taps behind
// SpreadError, so the base class needs no kernel type. The SpreadError calls must come before
// cell_ moves.
uint8_t T5by3Ditherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, RGBColor& chosen) {
    const int32_t* in = rows_.Row(0) + 3 * cell_;
    const int half = denominator_ / 2;
    int v[3] = {Clamp255(red + (in[0] + half) / denominator_), Clamp255(green + (in[1] + half) / denominator_),
                Clamp255(blue + (in[2] + half) / denominator_)};
    uint8_t index = mapper_->MapColor(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), chosen);
    SpreadError(0, v[0] - chosen.r);
    SpreadError(1, v[1] - chosen.g);
    SpreadError(2, v[2] - chosen.b);
    AdvanceColumn();
    cell_ += step_;
    return index;
}

template <class Kernel, class L>
uint8_t T5by3Ditherer::PixelK(L& map, int red, int green, int blue, RGBColor& chosen) {
    return DiffuseAndAdvance<Kernel>(*this, map, rows_, cell_, red, green, blue, chosen);
}

template <class Kernel>
void T5by3Ditherer::SpreadK(int channel, int error) {
    SpreadChannel<Kernel>(rows_, cell_, step_, channel, error);
}

void T5by3Ditherer::EndRow() {
    rows_.Rotate();
    TurnRow();
    // Column 0 lies behind the margin at cell 2 and the last column at columns_ + 1; 10 columns
    // fill cells 2 to 11.
    cell_ = step_ > 0 ? 2 : columns_ + 1;
}

// Builds a class's constructor, SpreadError and DitherRow on its nested Kernel, which must be
// defined above. The same kernel sets denominator_, so DitherPixel and DitherRow divide alike.
#define VORLIX_5BY3(Class)                                                                                         \
    Class::Class(int columns, TColorLookup& lookup) : T5by3Ditherer(columns, lookup, Kernel::kDenominator) {}      \
    void Class::SpreadError(int channel, int error) { SpreadK<Kernel>(channel, error); }                           \
    void Class::DitherRow(const uint8_t* src, uint8_t* dst, int bytesPerPixel) {                                   \
        DriveRow(*mapper_, cursor_, columns_, src, dst, bytesPerPixel,                                             \
                 [this](auto& map, int r, int g, int b, RGBColor& c) { return PixelK<Kernel>(map, r, g, b, c); }); \
        EndRow();                                                                                                  \
    }
VORLIX_5BY3(TStuckiDitherer)
VORLIX_5BY3(TSierraDitherer)
VORLIX_5BY3(TJaJuNiDitherer)
#undef VORLIX_5BY3

TSteveArcheDitherer::TSteveArcheDitherer(int columns, TColorLookup& lookup)
    : TDitherEngine(columns, lookup), rows_(4, columns_, 3) {}

uint8_t TSteveArcheDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, RGBColor& chosen) {
    return DiffuseAndAdvance<Kernel>(*this, *mapper_, rows_, cell_, red, green, blue, chosen);
}

void TSteveArcheDitherer::EndRow() {
    rows_.Rotate();
    TurnRow();
    // With the margin of 3, 10 columns fill cells 3 to 12.
    cell_ = step_ > 0 ? 3 : columns_ + 2;
}

void TSteveArcheDitherer::DitherRow(const uint8_t* src, uint8_t* dst, int bytesPerPixel) {
    DriveRow(*mapper_, cursor_, columns_, src, dst, bytesPerPixel,
             [this](auto& map, int r, int g, int b, RGBColor& chosen) {
                 return DiffuseAndAdvance<Kernel>(*this, map, rows_, cell_, r, g, b, chosen);
             });
    EndRow();
}

TBurkesDitherer::TBurkesDitherer(int columns, TColorLookup& lookup)
    : TDitherEngine(columns, lookup), rows_(2, columns_, 2) {}

uint8_t TBurkesDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, RGBColor& chosen) {
    return DiffuseAndAdvance<Kernel>(*this, *mapper_, rows_, cell_, red, green, blue, chosen);
}

void TBurkesDitherer::EndRow() {
    rows_.Rotate();
    TurnRow();
    cell_ = step_ > 0 ? 2 : columns_ + 1;
}

void TBurkesDitherer::DitherRow(const uint8_t* src, uint8_t* dst, int bytesPerPixel) {
    DriveRow(*mapper_, cursor_, columns_, src, dst, bytesPerPixel,
             [this](auto& map, int r, int g, int b, RGBColor& chosen) {
                 return DiffuseAndAdvance<Kernel>(*this, map, rows_, cell_, r, g, b, chosen);
             });
    EndRow();
}

// The engine keeps a pointer to lookup, so lookup must outlive it.
std::unique_ptr<TDitherEngine> MakeDitherEngine(DitherMethod method, int columns, TColorLookup& lookup) {
    switch (method) {
        case DitherMethod::DitherNearest: return std::make_unique<TDitherEngine>(columns, lookup);
        case DitherMethod::DitherFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(columns, lookup);
        case DitherMethod::DitherStucki: return std::make_unique<TStuckiDitherer>(columns, lookup);
        case DitherMethod::DitherSierra: return std::make_unique<TSierraDitherer>(columns, lookup);
        case DitherMethod::DitherJaJuNi: return std::make_unique<TJaJuNiDitherer>(columns, lookup);
        case DitherMethod::DitherSteveArche: return std::make_unique<TSteveArcheDitherer>(columns, lookup);
        case DitherMethod::DitherBurkes: return std::make_unique<TBurkesDitherer>(columns, lookup);
    }
    // A value outside the cases gives null, not a nearest-colour engine.
    return nullptr;
}

}  // namespace vorlix
