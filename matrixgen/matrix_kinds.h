// Threshold matrices of the classic kinds and blue noise, and their file text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textio/errors.h"

namespace tessary::matrixgen {

enum class Kind { Bayer, Cluster, Line, Blue, Threshold, Screen };

// The shape of a screen's dot: the order in which a cell's pixels darken.
enum class Spot { Round, Ellipse, Square, Diamond, Line };

// A halftone screen as a printer asks for it.
struct ScreenRequest {
    double period = 0;  // pixels from one dot to the next along the screen: dpi / lpi
    double angle = 45;  // degrees
    double dpi = 0;     // for the title, when the period came from lines and dots per inch; else 0
    Spot spot = Spot::Round;
    // Which dot grows from the cell's centre: the black one as the grey darkens
    // (a printer's ink dot), or the white one as it lightens.
    bool blackDot = true;
};

// The screen a square tile of whole pixels holds: its lattice is spanned by
// (a, b) / k and (−b, a) / k pixels, and the tile's sides are lattice vectors.
struct ScreenTile {
    std::int32_t size = 0;  // the tile's side
    std::int64_t a = 0, b = 0, k = 1;
    double period = 0;  // pixels
    double angle = 0;   // degrees, 0 to 90
    std::int32_t dots = 0;
};

// The smallest tile, up to 256 × 256, whose screen lies within 1 % of the asked
// period and 0.5 degrees of the asked angle (as near as it can among those);
// none when there is none.
std::optional<ScreenTile> FitScreen(const ScreenRequest& request);

struct Request {
    Kind kind = Kind::Bayer;
    std::int32_t size = 0;   // N; unused for Threshold
    std::int32_t angle = 0;  // degrees: 0 or 45 for Cluster, 0, 45 or 90 for Line
    std::uint64_t seed = 1;  // Blue only
    // Threshold only: the grey (0 to 254) at and below which every pixel is
    // black, as --level gave it; -1 for the classic 1 × 1 matrix at mid-grey.
    std::int32_t level = -1;
    std::int32_t wideLevel = -1;  // the same for 16-bit greys, 0 to 65535; -1 for none
    Bytes levelText{};
    ScreenRequest screen{};  // Screen only
};

struct Matrix {
    Bytes title;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::int32_t> entries;  // row by row, 1 to width × height
    std::optional<ScreenTile> screen{};  // for a screen, what its tile holds
};

// What is wrong with the request, in words for the user; empty when it can be made.
std::string RequestProblem(const Request& request);

// A request that cannot be made, with the reason in words for the user.
class EMatrixRequest : public Exception {
public:
    using Exception::Exception;
};

// Whether a kind takes an option of that name (angle, seed, level, lpi, dpi,
// cell, shape, dot).
bool IsRequestOption(std::string_view name);

// The request a kind's name, its operands (N, for the kinds that take one) and
// its options by name ask for, checked: tessary-matrix's command line and a
// matrix named by its making come to the same. The reasons name an option as
// `prefix` then its name. Raises EMatrixRequest.
Request MakeRequest(const std::string& kind, const std::vector<std::string>& operands,
                    const std::vector<std::pair<std::string, std::string>>& options, std::string_view prefix);

// A matrix named by its making, KIND:ITEM,ITEM,... where an item is N or
// NAME=VALUE for an option ("blue:128", "cluster:8,angle=45",
// "screen:lpi=45,dpi=600,angle=22.5", "threshold:level=40%"): the request; none
// when the text is no such name (no known kind before a colon). Raises
// EMatrixRequest for one that is wrong.
std::optional<Request> MatrixByItsMaking(std::string_view text);

// A MATRIX as a run takes it: the file it names (a bundled one by its name, as
// ResolveMatrix finds it), or, for a matrix named by its making where no file
// has that name, the name and the file's text made here. Raises EMatrixRequest,
// the reason after the name.
struct RunMatrix {
    Bytes path;
    std::optional<Bytes> text;
};
RunMatrix MatrixToRun(const Bytes& given);

// The matrix, for a request without a problem. Every kind but a threshold holds
// each of the entries 1 to width × height once, so the thresholds lie evenly
// between 0 and 255; a threshold holds one entry in every cell, the smallest
// matrix whose threshold is the level.
Matrix Generate(const Request& request);

// The file: the title line, the size line, one line a row, CR LF line ends.
Bytes MatrixFileText(const Matrix& matrix);

}  // namespace tessary::matrixgen
