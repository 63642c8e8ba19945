#include "ViewerHarness.h"
#include "Camera.h"
#include "ModelBounds.h"
#include "TestMeshes.h"
#include "TestSupport.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace LineweaveTest {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStartSeconds = 60.0; // window up and first frame drawn
constexpr double kExitSeconds = 30.0;
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

void sleepSeconds(double s) { usleep(static_cast<useconds_t>(s * 1e6)); }

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string resolved(const std::string& given, const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value ? value : given;
}

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Single-quoted for /bin/sh.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// In a freshly forked child: end with the test process even when that one
// crashes and never runs its destructors.
void dieWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(1);
}

// Status of a child that ended: its exit code, -1 for a signal.
int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Polls `done` every 20 ms for up to `seconds`.
template <typename Predicate>
bool waitUntil(double seconds, Predicate done) {
  const auto start = Clock::now();
  while (true) {
    if (done()) return true;
    if (secondsSince(start) > seconds) return false;
    sleepSeconds(0.02);
  }
}

// Ends a child we started: SIGTERM, then SIGKILL after a grace period.
void terminateChild(pid_t pid, int* statusOut = nullptr) {
  if (pid <= 0) return;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) {
    if (statusOut) *statusOut = status;
    return;
  }
  kill(pid, SIGTERM);
  const bool ended = waitUntil(3.0, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (statusOut) *statusOut = status;
}

} // namespace

std::string readFile(const std::string& path) { return TestSupport::readText(path); }

ViewerHarness::ViewerHarness(const std::string& objText, const HarnessPaths& paths)
    : sourceDir_(resolved(paths.sourceDir, "LW_SOURCE_DIR")),
      binaryDir_(resolved(paths.binaryDir, "LW_BINARY_DIR")) {
  char pattern[] = "/tmp/lineweave-e2e-XXXXXX";
  if (!mkdtemp(pattern)) {
    fail(std::string("cannot create a temporary directory: ") + std::strerror(errno));
    return;
  }
  root_ = pattern;
  work_ = root_ + "/a/b/c";
  std::error_code ec;
  fs::create_directories(work_ + "/frames", ec);
  for (const char* dir : {"shaders", "data"}) {
    const fs::path from = fs::path(sourceDir_) / dir;
    if (fs::is_directory(from)) fs::copy(from, work_ + "/" + dir, fs::copy_options::recursive, ec);
  }
  if (!TestSupport::writeText(root_ + "/input.obj", objText)) fail("cannot write the input mesh");
}

ViewerHarness::~ViewerHarness() {
  if (xDisplay_) XCloseDisplay(static_cast<Display*>(xDisplay_));
  stopViewer();
  if (xvfb_ > 0) terminateChild(xvfb_);
  if (!root_.empty()) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

std::string ViewerHarness::unavailableReason(const HarnessPaths& paths) {
  const std::string binary = resolved(paths.binaryDir, "LW_BINARY_DIR") + "/lineweave";
  if (access(binary.c_str(), X_OK) != 0) return "the viewer " + binary + " is not built";
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (!onPath(tool)) return std::string(tool) + " is not installed";
  }
  return "";
}

bool ViewerHarness::fail(const std::string& why) {
  error_ = why;
  return false;
}

void ViewerHarness::workIn(const std::string& name) {
  work_ = root_ + "/" + name;
  std::error_code ec;
  fs::create_directories(work_, ec);
}

void ViewerHarness::screenshots(const std::string& folder, const std::string& prefix) {
  shotFolder_ = folder;
  shotPrefix_ = prefix;
}

std::string ViewerHarness::shotFolder() const {
  return shotFolder_.empty() ? work_ : work_ + "/" + shotFolder_;
}

void ViewerHarness::stateFile(const std::string& text) {
  TestSupport::writeText(work_ + "/.viewer_state.txt", text);
}

bool ViewerHarness::startXvfb() {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return fail("pipe failed");
  const std::string fdText = std::to_string(pipeFds[1]);
  const std::string screen =
      std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
  const std::vector<std::string> args = {"Xvfb", "-displayfd", fdText, "-screen", "0",
                                         screen, "-nolisten",  "tcp",  "-noreset"};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string log = root_ + "/xvfb.log";

  const pid_t self = getpid();
  xvfb_ = fork();
  if (xvfb_ < 0) return fail("fork failed");
  if (xvfb_ == 0) {
    dieWithParent(self);
    close(pipeFds[0]);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    setpgid(0, 0); // keep terminal signals meant for the test away from it
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  close(pipeFds[1]);

  // Xvfb writes the display number it picked, then a line feed.
  std::string number;
  const auto start = Clock::now();
  while (secondsSince(start) < 20.0 && number.find('\n') == std::string::npos) {
    pollfd p = {pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[32];
      const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
  }
  close(pipeFds[0]);
  if (number.find('\n') == std::string::npos) {
    terminateChild(xvfb_);
    xvfb_ = -1;
    return fail("Xvfb did not start: " + readFile(log));
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

int ViewerHarness::xdotool(const std::string& args, std::string* output) {
  // Bounded by timeout(1): a wedged server must not hang the test.
  const std::string command =
      "DISPLAY=" + display_ + " timeout 20 xdotool " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
  const int status = pclose(pipe);
  if (output) *output = text;
  return exitCode(status);
}

void ViewerHarness::readTerminal(int master) {
  char buffer[4096];
  while (true) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; // EIO once the viewer has closed its side
    std::string chunk(buffer, static_cast<size_t>(n));
    chunk.erase(std::remove(chunk.begin(), chunk.end(), '\r'), chunk.end());
    std::lock_guard<std::mutex> lock(transcriptMutex_);
    transcript_ += chunk;
  }
}

bool ViewerHarness::start() {
  if (root_.empty()) return false;
  if (running()) return fail("the viewer is already running");
  if (xvfb_ < 0 && !startXvfb()) return false;

  // The counter restarts with every run; old frames would look finished.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(shotFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(shotPrefix_, 0) == 0) fs::remove(entry.path(), ec);
  }
  shots_ = 0;
  window_.clear();

  // Both output streams go to one pseudo-terminal. This side keeps the slave
  // open until the viewer is reaped, so the reader never sees a hang-up
  // before the viewer has opened it.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    return fail("no pseudo-terminal");
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    return fail("cannot open the pseudo-terminal");
  }
  const std::string binary = program_.empty() ? binaryDir_ + "/lineweave" : program_;
  const std::string displayVariable = "DISPLAY=" + display_;
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : arguments_) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t self = getpid();
  viewer_ = fork();
  if (viewer_ < 0) {
    close(master);
    close(slave);
    return fail("fork failed");
  }
  if (viewer_ == 0) {
    dieWithParent(self);
    setsid();
    dup2(slave, 1);
    dup2(slave, 2);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    if (chdir(work_.c_str()) != 0) _exit(126);
    putenv(const_cast<char*>(displayVariable.c_str()));
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  slave_ = slave;
  terminal_ = master;
  viewerStatus_ = -1;
  reader_ = std::thread([this, master] { readTerminal(master); });

  const auto begin = Clock::now();
  std::string found;
  const bool visible = waitUntil(kStartSeconds, [&] {
    if (!running()) return true;
    if (xdotool("search --onlyvisible --name '^Lineweave$'", &found) == 0 && !found.empty()) {
      return true;
    }
    return false;
  });
  if (!running())
    return fail("the viewer ended at start-up, status " + std::to_string(viewerStatus_) + ":\n" +
                transcript());
  if (!visible) return fail("no window titled Lineweave within the time limit");
  window_ = found.substr(0, found.find('\n'));
  xdotool("mousemove --window " + window_ + " 100 100");

  // A mapped window may not have drawn yet; the first complete screenshot
  // proves that the event loop runs (the file is then ignored, numbering
  // goes on).
  const double left = kStartSeconds - secondsSince(begin);
  Korvo::Image first = shoot(std::max(left, 5.0));
  if (first.w == 0) return fail("the viewer drew no frame: " + error_);
  return true;
}

bool ViewerHarness::running() {
  if (viewer_ <= 0) return false;
  int status = 0;
  if (waitpid(viewer_, &status, WNOHANG) == viewer_) {
    reap(status);
    return false;
  }
  return true;
}

void ViewerHarness::reap(int status) {
  viewerStatus_ = exitCode(status);
  viewer_ = -1;
  if (slave_ >= 0) close(slave_); // the reader now drains and sees EIO
  slave_ = -1;
  if (reader_.joinable()) reader_.join();
  if (terminal_ >= 0) close(terminal_);
  terminal_ = -1;
}

void ViewerHarness::stopViewer() {
  if (viewer_ > 0) {
    int status = 0;
    terminateChild(viewer_, &status);
    reap(status);
  }
}

std::string ViewerHarness::transcript() const {
  std::lock_guard<std::mutex> lock(transcriptMutex_);
  return transcript_;
}

bool ViewerHarness::waitForText(const std::string& text, double seconds, size_t from) {
  auto present = [&] {
    const std::string t = transcript();
    return t.size() > from && t.find(text, from) != std::string::npos;
  };
  waitUntil(seconds, [&] { return present() || !running(); });
  return present();
}

bool ViewerHarness::key(const std::string& keysym) {
  if (!running()) return fail("the viewer is not running");
  if (xdotool("key " + keysym) != 0) return fail("xdotool key " + keysym + " failed");
  return true;
}

bool ViewerHarness::click(int x, int y, bool alt) {
  if (!running()) return fail("the viewer is not running");
  const std::string at =
      "mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " ";
  const std::string press = alt ? "keydown alt click 1 keyup alt" : "click 1";
  return xdotool(at + press) == 0 || fail("xdotool click failed");
}

bool ViewerHarness::drag(int x0, int y0, int x1, int y1, int steps) {
  if (!running()) return fail("the viewer is not running");
  std::string args = "mousemove --window " + window_ + " " + std::to_string(x0) + " " +
                     std::to_string(y0) + " mousedown 1";
  for (int i = 1; i <= steps; ++i) {
    const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
    args += " sleep 0.03 mousemove --window " + window_ + " " + std::to_string(x) + " " +
            std::to_string(y);
  }
  // Holding still before the release lets the motion age past the flick
  // window, so the model stops where it was dropped.
  args += " sleep 1 mouseup 1";
  return xdotool(args) == 0 || fail("xdotool drag failed");
}

bool ViewerHarness::paint(const std::vector<std::pair<int, int>>& points) {
  if (!running()) return fail("the viewer is not running");
  if (points.empty()) return fail("a stroke needs a point");
  auto at = [&](const std::pair<int, int>& p) {
    return "mousemove --window " + window_ + " " + std::to_string(p.first) + " " +
           std::to_string(p.second);
  };
  std::string args = at(points[0]) + " keydown shift mousedown 1";
  for (size_t i = 1; i < points.size(); ++i) args += " sleep 0.02 " + at(points[i]);
  args += " mouseup 1 keyup shift";
  return xdotool(args) == 0 || fail("xdotool paint failed");
}

bool ViewerHarness::menuEntry(int index) {
  if (!running()) return fail("the viewer is not running");
  constexpr int kCorner = 40, kBorder = 2, kEntryHeight = 23 + 2; // Helvetica 18
  const int y = kCorner + kBorder + kEntryHeight * index + kEntryHeight / 2;
  const std::string args =
      "mousemove --window " + window_ + " " + std::to_string(kCorner) + " " +
      std::to_string(kCorner) + " mousedown 3 sleep 0.3 " + "mousemove --window " + window_ + " " +
      std::to_string(kCorner + 30) + " " + std::to_string(y) +
      " sleep 0.3 mouseup 3 sleep 0.2 mousemove --window " + window_ + " 100 100";
  return xdotool(args) == 0 || fail("xdotool menu choice failed");
}

bool ViewerHarness::orbit(int x, int y, int radius, double seconds) {
  const int steps = static_cast<int>(std::min(seconds, 15.0) / 0.02);
  std::string args = "mousemove --window " + window_ + " " + std::to_string(x + radius) + " " +
                     std::to_string(y) + " mousedown 1";
  for (int i = 1; i <= steps; ++i) {
    const double angle = 2. * M_PI * i / 100.; // one turn every two seconds
    args += " sleep 0.02 mousemove --window " + window_ + " " +
            std::to_string(x + static_cast<int>(std::lround(radius * std::cos(angle)))) + " " +
            std::to_string(y + static_cast<int>(std::lround(radius * std::sin(angle))));
  }
  args += " mouseup 1";
  return xdotool(args) == 0;
}

double ViewerHarness::residentMiB(bool peak) const {
  if (viewer_ <= 0) return -1.;
  std::ifstream in("/proc/" + std::to_string(viewer_) + "/status");
  const std::string key = peak ? "VmHWM:" : "VmRSS:";
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.;
  return -1.;
}

double ViewerHarness::processorSeconds() const {
  if (viewer_ <= 0) return -1.;
  std::ifstream in("/proc/" + std::to_string(viewer_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields 14 and 15 (utime, stime) follow the command name in parentheses.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1.;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0.;
  for (int k = 3; k <= 15 && fields >> field; ++k)
    if (k >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool ViewerHarness::flick(int x0, int y0, int x1, int y1, int steps) {
  if (!running()) return fail("the viewer is not running");
  std::string args = "mousemove --window " + window_ + " " + std::to_string(x0) + " " +
                     std::to_string(y0) + " mousedown 1";
  for (int i = 1; i <= steps; ++i) {
    const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
    args += " sleep 0.01 mousemove --window " + window_ + " " + std::to_string(x) + " " +
            std::to_string(y);
  }
  args += " mouseup 1";
  return xdotool(args) == 0 || fail("xdotool flick failed");
}

std::string ViewerHarness::framePath(int number) const {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%08d", number);
  return shotFolder() + "/" + shotPrefix_ + digits + ".tga";
}

Korvo::Image ViewerHarness::shoot(double seconds) {
  Korvo::Image none;
  if (!running()) {
    fail("the viewer is not running");
    return none;
  }
  const int number = shots_++;
  const std::string path = framePath(number);
  const std::string relative = path.substr(work_.size() + 1);
  const std::string failure = "Error: could not open file " + relative + " for output: ";
  const size_t mark = transcript().size();
  if (!key("backslash")) return none;

  // The viewer writes the file in one block after opening it; it is done
  // when its size matches its header. The PNG of the same pixels follows it
  // (under a temporary name, then renamed): the shot is over once that is in
  // place too, so a test may change the folder right after it.
  const std::string png = path.substr(0, path.size() - 4) + ".png";
  auto complete = [&] {
    struct stat st;
    if (stat(png.c_str(), &st) != 0) return false;
    if (stat(path.c_str(), &st) != 0 || st.st_size < 18) return false;
    const std::string head = readFile(path).substr(0, 18);
    if (head.size() < 18) return false;
    const long w = static_cast<unsigned char>(head[12]) | static_cast<unsigned char>(head[13]) << 8;
    const long h = static_cast<unsigned char>(head[14]) | static_cast<unsigned char>(head[15]) << 8;
    return st.st_size == 18 + 3 * w * h;
  };
  bool reportedFailure = false;
  const bool done = waitUntil(seconds, [&] {
    // The whole line, reason included: the message and its line end may arrive apart.
    const std::string text = transcript();
    const size_t at = text.find(failure, mark);
    reportedFailure = at != std::string::npos && text.find('\n', at) != std::string::npos;
    return reportedFailure || complete() || !running();
  });
  if (reportedFailure) {
    fail("the viewer could not write " + relative);
    return none;
  }
  if (!done || !complete()) {
    fail("no complete screenshot " + relative + " within the time limit");
    return none;
  }
  Korvo::Image image;
  if (image.read(path.c_str()) != 0) fail("cannot read " + path);
  return image;
}

namespace {
// X errors (a window that just went away) make a grab fail instead of ending the test.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
} // namespace

Korvo::Image ViewerHarness::grabWindow() {
  Korvo::Image none;
  if (window_.empty()) return none;
  if (!xDisplay_) {
    xDisplay_ = XOpenDisplay(display_.c_str());
    XSetErrorHandler(ignoreXError);
  }
  Display* display = static_cast<Display*>(xDisplay_);
  if (!display) return none;
  // Read from the root window where the window lies: without a compositor that is
  // exactly what the window shows, whatever visual its GL context uses. Without a
  // window manager the window sits at (-1, -1), so its first row and column are off
  // the screen: they read as white background.
  const Window window = std::strtoul(window_.c_str(), nullptr, 10);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return none;
  const Window root = DefaultRootWindow(display);
  int x0 = 0, y0 = 0;
  Window child;
  if (!XTranslateCoordinates(display, window, root, 0, 0, &x0, &y0, &child)) return none;
  const int w = attributes.width, h = attributes.height;
  const int left = std::max(0, -x0), top = std::max(0, -y0);
  const int right = std::min(w, DisplayWidth(display, 0) - x0);
  const int bottom = std::min(h, DisplayHeight(display, 0) - y0);
  if (right <= left || bottom <= top) return none;
  XImage* x =
      XGetImage(display, root, x0 + left, y0 + top, right - left, bottom - top, AllPlanes, ZPixmap);
  if (!x) return none;
  Korvo::Image image(w, h);
  std::fill(image.pixels.begin(), image.pixels.end(), 1.0f);
  for (int wy = top; wy < bottom; ++wy) {
    const int row = h - 1 - wy; // rows from the bottom
    for (int wx = left; wx < right; ++wx) {
      const unsigned long p = XGetPixel(x, wx - left, wy - top);
      float* rgb = &image.pixels[3 * (static_cast<size_t>(row) * w + wx)];
      rgb[0] = ((p & x->red_mask) >> 16) / 255.0f;
      rgb[1] = ((p & x->green_mask) >> 8) / 255.0f;
      rgb[2] = (p & x->blue_mask) / 255.0f;
    }
  }
  XDestroyImage(x);
  return image;
}

Korvo::Image ViewerHarness::screenshot(double seconds) {
  // The viewer grabs the frame drawn last, and a key handled in the same
  // round of events as the keys before it finds the frame from before them.
  // The first grab waits until everything sent has been handled; a frame is
  // drawn after it, so the second grab shows the result.
  const auto begin = Clock::now();
  Korvo::Image first = shoot(seconds);
  if (first.w == 0) return first;
  sleepSeconds(0.05);
  return shoot(std::max(seconds - secondsSince(begin), 5.0));
}

int ViewerHarness::waitExit(double seconds) {
  waitUntil(seconds, [&] { return !running(); });
  if (running()) {
    stopViewer();
    return -1;
  }
  return viewerStatus_;
}

int ViewerHarness::exitWithEscape() {
  if (!key("Escape")) return -1;
  return waitExit(kExitSeconds);
}

bool ViewerHarness::resize(int width, int height) {
  if (!running()) return fail("the viewer is not running");
  const std::string size = std::to_string(width) + " " + std::to_string(height);
  return xdotool("windowsize " + window_ + " " + size) == 0 || fail("xdotool windowsize failed");
}

std::pair<int, int> ViewerHarness::windowSize() {
  std::string text;
  if (window_.empty() || xdotool("getwindowgeometry " + window_, &text) != 0) return {0, 0};
  const size_t at = text.find("Geometry: ");
  int w = 0, h = 0;
  if (at == std::string::npos || std::sscanf(text.c_str() + at, "Geometry: %dx%d", &w, &h) != 2) {
    return {0, 0};
  }
  return {w, h};
}

// --- picture statistics ------------------------------------------------------

namespace {

// Pixel k of a row (or column) of an image.
struct Line {
  const Korvo::Image& image;
  int index;
  bool vertical;

  int size() const { return vertical ? image.h : image.w; }
  size_t at(int k) const {
    const int x = vertical ? index : k, y = vertical ? k : index;
    return 3 * (static_cast<size_t>(y) * image.w + x);
  }
  float luminance(int k) const {
    const size_t p = at(k);
    return 0.299f * image.pixels[p] + 0.587f * image.pixels[p + 1] + 0.114f * image.pixels[p + 2];
  }
  bool white(int k) const {
    const size_t p = at(k);
    return image.pixels[p] > 0.97f && image.pixels[p + 1] > 0.97f && image.pixels[p + 2] > 0.97f;
  }
};

} // namespace

int stripeTransitions(const Korvo::Image& image, int index, bool vertical) {
  if (image.w == 0 || index < 0 || index >= (vertical ? image.w : image.h)) return 0;
  const Line line{image, index, vertical};
  // Only the stretch between the first and the last pixel of the surface
  // counts: light stripes may be as bright as the background.
  int first = 0, last = line.size() - 1;
  while (first <= last && line.white(first)) ++first;
  while (last >= first && line.white(last)) --last;
  // The silhouette's anti-aliased pixels, blends of the surface with the
  // background, are no part of its pattern.
  first += 2;
  last -= 2;
  if (first >= last) return 0;
  float lo = 1.0f, hi = 0.0f;
  for (int k = first; k <= last; ++k) {
    lo = std::min(lo, line.luminance(k));
    hi = std::max(hi, line.luminance(k));
  }
  if (hi - lo < 0.1f) return 0;
  // Hysteresis around the middle, so anti-aliased edges count once.
  const float mid = 0.5f * (lo + hi), band = 0.15f * (hi - lo);
  int transitions = 0, state = 0; // -1 dark, +1 light
  for (int k = first; k <= last; ++k) {
    const float l = line.luminance(k);
    const int now = l > mid + band ? 1 : (l < mid - band ? -1 : state);
    if (state != 0 && now != state) ++transitions;
    state = now;
  }
  return transitions;
}

double differingFraction(const Korvo::Image& a, const Korvo::Image& b, float tolerance) {
  if (a.w != b.w || a.h != b.h || a.pixels.size() != b.pixels.size()) return 1.0;
  if (a.pixels.empty()) return 0.0;
  size_t differing = 0;
  for (size_t p = 0; p + 2 < a.pixels.size(); p += 3) {
    for (int c = 0; c < 3; ++c) {
      if (std::fabs(a.pixels[p + c] - b.pixels[p + c]) > tolerance) {
        ++differing;
        break;
      }
    }
  }
  return static_cast<double>(differing) / static_cast<double>(a.pixels.size() / 3);
}

double coveredFraction(const Korvo::Image& image) {
  if (image.w == 0 || image.h == 0) return 0.0;
  size_t covered = 0;
  for (int y = 0; y < image.h; ++y) {
    const Line row{image, y, false};
    for (int x = 0; x < image.w; ++x) covered += row.white(x) ? 0 : 1;
  }
  return static_cast<double>(covered) / (static_cast<double>(image.w) * image.h);
}

double framedZoom(const std::string& objText, double eyeDistance) {
  const Korvo::Mesh mesh = TestMeshes::meshFromObj(objText);
  Korvo::Camera camera;
  const Korvo::BoundingSphere bounds = Korvo::boundingSphere(mesh);
  camera.frame(bounds.centre, bounds.radius);
  return eyeDistance * camera.frameScale / 2.5;
}

std::string closeUpState(const std::string& objText, double eyeDistance, int width, int height) {
  std::ostringstream out;
  out.precision(17);
  out << "1\n0\n0\n0\n0\n0\n"
      << framedZoom(objText, eyeDistance) << "\n"
      << width << "\n"
      << height << "\n0\n";
  return out.str();
}

} // namespace LineweaveTest
