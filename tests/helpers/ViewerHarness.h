#pragma once
#include "Image.h"
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace LineweaveTest {

// Where the source tree (shaders/, data/, examples/) and the build tree
// (lineweave) are. The environment variables LW_SOURCE_DIR and LW_BINARY_DIR
// (CTest sets them) take precedence when set, so a run can point the tests
// at another build.
struct HarnessPaths {
  std::string sourceDir;
  std::string binaryDir;
};

// The paths compiled into a test executable (LW_SOURCE_DIR / LW_BINARY_DIR
// definitions of the test targets), for passing to ViewerHarness.
#if defined(LW_SOURCE_DIR) && defined(LW_BINARY_DIR)
#define LW_TEST_PATHS (::LineweaveTest::HarnessPaths{LW_SOURCE_DIR, LW_BINARY_DIR})
#else
#define LW_TEST_PATHS (::LineweaveTest::HarnessPaths{})
#endif

// Runs the real viewer executable under a private Xvfb server and drives it
// with xdotool, the way a user would.
//
// Layout staged in a fresh temporary directory R (removed by the destructor):
//   R/input.obj               the mesh given to the constructor
//   R/a/b/c/                  the viewer's working directory, with
//   R/a/b/c/shaders/*.glsl    copied from the source tree,
//   R/a/b/c/data/*.tga        copied from the source tree,
//   R/a/b/c/frames/           empty (screenshots land here),
//   R/a/b/c/.viewer_state.txt only when stateFile() is given before start().
// so the viewer's "../../../input.obj" and "../../../output.obj" are R's.
//
// Xvfb is started with a 24-bit screen on a display it picks itself
// (-displayfd), once per harness, and survives restarts of the viewer.
// Every wait is bounded; on timeout the call fails instead of hanging. The
// destructor kills what is still running (only the processes it started, by
// pid) and removes the directory.
class ViewerHarness {
public:
  // Stages the directory (see above) with `objText` as the input mesh.
  ViewerHarness(const std::string& objText, const HarnessPaths& paths);
  ~ViewerHarness();
  ViewerHarness(const ViewerHarness&) = delete;
  ViewerHarness& operator=(const ViewerHarness&) = delete;

  // Empty when the end-to-end tests can run here (Xvfb, xdotool and the
  // built viewer present); otherwise a one-line reason to skip.
  static std::string unavailableReason(const HarnessPaths& paths);

  // Writes `text` as the working directory's ".viewer_state.txt".
  void stateFile(const std::string& text);

  // Command-line arguments of the viewer from the next start() on (none by default).
  void arguments(const std::vector<std::string>& args) { arguments_ = args; }

  // From the next start() on, runs the viewer in the fresh empty folder R/`name` instead
  // of R/a/b/c: no shaders/, data/ or frames/ there, as when a user starts it from any
  // folder. stateFile() and workDir() refer to that folder from then on.
  void workIn(const std::string& name);
  // Where the viewer's screenshots are looked for: `folder` (relative to the working
  // directory, "" for itself) and the name before the eight-digit number, by default
  // "frames" and "viewer"; a viewer given a mesh writes them into its working directory
  // named after the mesh ("", "bumpy.screenshot").
  void screenshots(const std::string& folder, const std::string& prefix);
  // Runs `path` (a copy of the viewer placed elsewhere, say) instead of the built viewer
  // from the next start() on.
  void program(const std::string& path) { program_ = path; }

  // Starts the viewer (and Xvfb the first time), waits until its window is
  // visible and has drawn, and moves the pointer into it. False on failure
  // (see error()).
  bool start();

  // Sends one key by X keysym name ("space", "backslash", "Escape", "w",
  // "parenleft", "asterisk", "Tab", "Up", "shift+Up", ...) to the window
  // under the pointer. Returns once sent (see screenshot() for knowing it
  // was handled). False when the viewer is not running or xdotool failed.
  bool key(const std::string& keysym);

  // Left click at window pixel (x, y); with alt, Alt is held around it.
  bool click(int x, int y, bool alt = false);
  // Left-button drag from (x0, y0) to (x1, y1) in `steps` motion events.
  bool drag(int x0, int y0, int x1, int y1, int steps = 8);
  // Shift + left drag through window pixels `points` (at least one), one motion event per
  // point: Shift goes down before the button and up after it, as when a user paints a
  // stroke. A single point is a Shift-click.
  bool paint(const std::vector<std::pair<int, int>>& points);
  // Chooses entry `index` (0 = the first) of the right-button menu: presses the right
  // button near the window's top left corner, moves down to the entry and releases it
  // there, with freeglut's layout (entries of the menu font's height plus 2 pixels,
  // below a 2-pixel border, the menu opening at the pointer).
  bool menuEntry(int index);
  // Holds the left button and circles the pointer around (x, y) at `radius` pixels,
  // one motion event every 20 ms for `seconds` (at most 15), then releases it: the
  // model turns all the while. Safe to call from a second thread while the first only
  // reads the window (grabWindow).
  bool orbit(int x, int y, int radius, double seconds);
  // The same drag released at once, so the model keeps spinning.
  bool flick(int x0, int y0, int x1, int y1, int steps = 4);

  // Loads what the window shows after every key sent so far. Presses "\"
  // and waits for the file (frames/viewer00000000.tga, ...01, ... counted
  // per run; events are handled in order, so all earlier keys are done),
  // then presses it once more: the viewer grabs the last frame drawn, and
  // only the second grab is sure to follow a redraw. Two numbers per call;
  // start() takes number 0. An image with w == 0 when the viewer reported
  // that it could not write a file (the first press then used one number),
  // ended, or the time ran out. Samples are red, green, blue.
  Korvo::Image screenshot(double seconds = 90.0);
  // What the X server shows in the window right now, read from the server
  // (XGetImage) without the viewer's involvement: it works while the viewer
  // is busy and shows whatever frame it presented last. Samples are red,
  // green, blue, rows from the bottom as in a screenshot; w == 0 when the
  // window cannot be read.
  Korvo::Image grabWindow();
  // Path of the screenshot with the given number (frames/viewer########.tga in the
  // working directory, unless workIn() named them).
  std::string framePath(int number) const;

  // Sends Esc and waits for the process to end. Returns the exit status,
  // or -1 when it did not end within the time limit (it is then killed) or
  // ended by a signal.
  int exitWithEscape();
  // Waits up to `seconds` for the viewer to end; exit status, or -1.
  int waitExit(double seconds);
  bool running();
  // Processor time (user + system, seconds) the running viewer has used so far; -1 when
  // it does not run.
  double processorSeconds() const;
  // The running viewer's resident memory now and at its peak so far (MiB, from
  // /proc/PID/status); -1 when it does not run.
  double residentMiB(bool peak = false) const;

  // Asks the X server to resize the window (as a window manager would).
  bool resize(int width, int height);
  // Window size as the X server reports it; {0, 0} when unknown.
  std::pair<int, int> windowSize();

  // What the viewer wrote to standard output and standard error so far, over
  // all runs, interleaved in the order written: both streams go to one
  // pseudo-terminal, as when a user starts it from a shell (so standard
  // output is line-buffered). Carriage returns are dropped.
  std::string transcript() const;
  // Waits up to `seconds` until the transcript, from byte `from` on,
  // contains `text`. False on timeout or when the viewer ended without it.
  bool waitForText(const std::string& text, double seconds, size_t from = 0);

  // R (see above) and R/a/b/c.
  const std::string& root() const { return root_; }
  const std::string& workDir() const { return work_; }

  // Why the last call failed.
  const std::string& error() const { return error_; }

private:
  Korvo::Image shoot(double seconds); // one press of "\"
  bool startXvfb();
  int xdotool(const std::string& args, std::string* output = nullptr);
  bool fail(const std::string& why);
  void reap(int status);
  void stopViewer();
  void readTerminal(int master);

  std::string sourceDir_, binaryDir_, program_;
  std::vector<std::string> arguments_;
  std::string root_, work_, error_, display_;
  std::string shotFolder_ = "frames", shotPrefix_ = "viewer"; // see screenshots()
  std::string shotFolder() const;                             // absolute
  pid_t xvfb_ = -1;
  pid_t viewer_ = -1;
  int viewerStatus_ = -1;
  int terminal_ = -1; // pseudo-terminal master, read by reader_
  int slave_ = -1;
  std::thread reader_;
  mutable std::mutex transcriptMutex_;
  std::string transcript_;
  std::string window_;
  int shots_ = 0;
  void* xDisplay_ = nullptr; // Display* for grabWindow, opened on first use
};

// Screen statistics for "does this look like stripes".
// Number of changes between light and dark along row `index` (column when
// `vertical`): luminance above / below the middle of its range, with a dead
// band, between the first and the last pixel that is not white background.
int stripeTransitions(const Korvo::Image& image, int index, bool vertical = false);
// Fraction of pixels whose three samples differ from those of `b` by more
// than `tolerance`; 1 when the sizes differ.
double differingFraction(const Korvo::Image& a, const Korvo::Image& b,
                         float tolerance = 2.0f / 255.0f);
// Fraction of pixels that are not (close to) white.
double coveredFraction(const Korvo::Image& image);

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

// The viewer frames every mesh (Camera::frame): a view given in model units becomes a
// zoom in framed units. framedZoom is the zoom that puts the eye `eyeDistance` model
// units from the centre of the bounding sphere of the OBJ text (which must load; a
// refusal fails the test); closeUpState the state file
// of an unrotated, untranslated, smooth-shaded width x height view at that zoom,
// written with 17 significant digits so the viewer uses exactly that value.
double framedZoom(const std::string& objText, double eyeDistance);
std::string closeUpState(const std::string& objText, double eyeDistance, int width, int height);

} // namespace LineweaveTest
