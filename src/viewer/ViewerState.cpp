#include "ViewerState.h"
#include "Camera.h"
#include "Diagnostics.h"
#include "FileRead.h"
#include "FileWrite.h"
#include "ModelBounds.h"
#include "ViewProjection.h"
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace Korvo {

namespace {

// Where the digits of a token begin: from_chars takes no explicit plus sign,
// which a hand-edited file may well hold ("+0.5" reads as a number through a
// stream too). A sign after the plus is not a number.
const char* numberStart(const std::string& token) {
  const char* begin = token.data();
  if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+') begin++;
  return begin;
}

// Whole-token parses; nullopt when the token is not a number of that kind.
// A double too large counts as a number that is not finite (see below). One
// too small for a normal double reads as zero: a subnormal value would not
// survive the six digits the file is written with (1e-318 reads back as
// 9.99999e-319), and is zero for every use of the state anyway.
std::optional<double> parseDouble(const std::string& token) {
  double value = 0.0;
  const char* begin = numberStart(token);
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value as it was; strtod tells overflow from underflow.
    const double magnitude = std::fabs(std::strtod(std::string(begin, end).c_str(), nullptr));
    return magnitude > 1.0 ? HUGE_VAL : 0.0;
  }
  if (ec != std::errc()) return std::nullopt;
  return std::fabs(value) < DBL_MIN ? 0.0 : value;
}

std::optional<int> parseInt(const std::string& token) {
  int value = 0;
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(numberStart(token), end, value);
  if (ptr != end || ec != std::errc()) return std::nullopt;
  return value;
}

// Reads whitespace-separated values in file order and stops at the first
// one that is missing or not a number.
class ValueReader {
public:
  explicit ValueReader(std::istream& in) : input(in) {}

  std::optional<double> real() { return next(parseDouble); }
  std::optional<int> integer() { return next(parseInt); }

private:
  template <typename Parse>
  auto next(Parse parse) -> decltype(parse(std::string())) {
    std::string token;
    if (stopped || !(input >> token)) {
      stopped = true;
      return std::nullopt;
    }
    auto value = parse(token);
    if (!value) stopped = true;
    return value;
  }

  std::istream& input;
  bool stopped = false;
};

bool finite(std::optional<double> v) { return v && std::isfinite(*v); }

void takeFinite(std::optional<double> v, double& target) {
  if (finite(v)) target = *v;
}

void takeWindowSize(std::optional<int> v, int& target) {
  if (v && *v >= 1 && *v <= ViewerState::maxWindowSize) target = *v;
}

} // namespace

int readViewerState(const std::string& path, ViewerState& state) {
  std::string text;
  const std::string reason = readRegularFile(path, text, ViewerState::maxFileBytes);
  if (!reason.empty()) {
    // No file is the normal first run; anything else the user should hear about once.
    if (reason != std::strerror(ENOENT))
      reportWarning("viewer-state.ignored",
                    "ignoring the viewer state file " + path + ": " + reason);
    return 1;
  }
  std::istringstream in(text);
  ValueReader reader(in);

  std::optional<double> rotation[4];
  for (auto& component : rotation) component = reader.real();
  if (finite(rotation[0]) && finite(rotation[1]) && finite(rotation[2]) && finite(rotation[3])) {
    state.rotation = Quaternion(*rotation[0], *rotation[1], *rotation[2], *rotation[3]);
  }
  takeFinite(reader.real(), state.translationX);
  takeFinite(reader.real(), state.translationY);
  takeFinite(reader.real(), state.zoom);
  takeWindowSize(reader.integer(), state.width);
  takeWindowSize(reader.integer(), state.height);
  if (const auto mode = reader.integer()) state.mode = *mode;
  return 0;
}

std::string formatViewerState(const ViewerState& state) {
  std::ostringstream out;
  const Quaternion& r = state.rotation;
  for (double value :
       {r.s, r.v.x, r.v.y, r.v.z, state.translationX, state.translationY, state.zoom}) {
    out << value << '\n';
  }
  out << state.width << '\n' << state.height << '\n' << state.mode << '\n';
  return out.str();
}

int writeViewerState(const std::string& path, const ViewerState& state) {
  const auto fail = [&](const std::string& reason) {
    reportRefusal("viewer-state.unwritable",
                  "could not write the viewer state file " + path + ": " + reason);
    return 1;
  };
  // writeFile writes into a fifo in place: one without a reader would keep the exit
  // waiting for ever. A device (/dev/null, /dev/full) answers at once and is written.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
    return fail("it is not a regular file but a fifo");
  const std::string text = formatViewerState(state);
  const FileWriteResult result = writeFile(path, [&](std::ostream& out) { out << text; });
  if (result.ok) return 0;
  return fail(result.reason);
}

ViewerState captureViewerState(const Camera& camera, int width, int height, int mode) {
  ViewerState state;
  state.rotation = camera.rotation;
  state.translationX = camera.translation.x;
  state.translationY = camera.translation.y;
  state.zoom = camera.zoom;
  state.width = width;
  state.height = height;
  state.mode = mode;
  return state;
}

void applyViewerState(const ViewerState& state, Camera& camera) {
  camera.rotation = state.rotation;
  camera.translation.x = state.translationX;
  camera.translation.y = state.translationY;
  camera.zoom = state.zoom;
}

void clampViewerState(ViewerState& state) {
  Quaternion& r = state.rotation;
  // Scaled by the largest component first, so components near the largest double do
  // not overflow the length.
  const double largest =
      std::max({std::fabs(r.s), std::fabs(r.v.x), std::fabs(r.v.y), std::fabs(r.v.z)});
  if (largest > 0.0 && std::isfinite(largest)) {
    Quaternion q(r.s / largest, r.v.x / largest, r.v.y / largest, r.v.z / largest);
    q.normalize();
    r = q;
  } else {
    r = ViewerState().rotation;
  }

  if (!std::isfinite(state.zoom)) state.zoom = ViewerState().zoom;
  state.zoom = std::clamp(state.zoom, minZoom, maxZoom);

  const double reach =
      0.9 * (Camera::framedRadius + 2.5 * state.zoom * std::tan(3.14159265358979323846 / 8.0));
  for (double* t : {&state.translationX, &state.translationY}) {
    if (!std::isfinite(*t)) *t = 0.0;
    *t = std::clamp(*t, -reach, reach);
  }

  state.width = std::clamp(state.width, ViewerState::minWindowSize, ViewerState::maxWindowSize);
  state.height = std::clamp(state.height, ViewerState::minWindowSize, ViewerState::maxWindowSize);
  // Every mode but wireframe draws smooth shaded; storing it as 0 keeps the file tidy.
  if (state.mode != 1) state.mode = 0;
}

namespace {

// The model point turned by the state's rotation (Camera::rotationMatrix).
Vector turnedBy(const ViewerState& state, const Vector& p) {
  double m[16];
  Camera::rotationMatrix(state.rotation, m);
  return Vector(m[0] * p.x + m[4] * p.y + m[8] * p.z, m[1] * p.x + m[5] * p.y + m[9] * p.z,
                m[2] * p.x + m[6] * p.y + m[10] * p.z);
}

const double kHalfFieldOfView = ViewProjection::fieldOfViewY / 2. * M_PI / 180.;

} // namespace

ViewerState closeUpState(const Vector& modelPoint, const Vector& normal, double modelSpan,
                         int width, int height, const Mesh* framed) {
  Camera frame;
  if (framed) frameMesh(frame, *framed);
  const Vector point = frame.frameScale * (modelPoint - frame.frameCentre);
  const double span = frame.frameScale * modelSpan;
  // The eye looks along +z, so a surface faces it where the turned normal
  // is -z: turn the normal onto -z about their common perpendicular.
  const Vector towardsEye(0., 0., -1.);
  const Vector n = normal.unit();
  Vector axis = cross(n, towardsEye);
  const double s = axis.norm();
  const double c = dot(n, towardsEye);
  if (s < 1e-12) {
    axis = Vector(1., 0., 0.); // n is +-z: any axis across z
  } else {
    axis /= s;
  }
  const double angle = std::atan2(s, c);
  ViewerState state;
  state.rotation = Quaternion(std::cos(angle / 2.), std::sin(angle / 2.) * axis);

  const Vector turned = turnedBy(state, point);
  state.translationX = -turned.x;
  state.translationY = -turned.y;
  // At distance d the field of view spans 2 d tan(22.5 degrees).
  const double distance = span / (2. * std::tan(kHalfFieldOfView));
  state.zoom = (distance - turned.z) / ViewProjection::eyeDistancePerZoom;
  state.width = width;
  state.height = height;
  return state;
}

} // namespace Korvo
