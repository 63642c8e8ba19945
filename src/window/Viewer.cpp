#include "Viewer.h"
#include "Diagnostics.h"
#include "Image.h"
#include "KeyTable.h"
#include "ModelBounds.h"
#include "OutOfMemory.h"
#include "Overlay.h"
#include "ResourceFiles.h"
#include "SessionSnapshot.h"
#include "ViewerState.h"
#include <GL/glut.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <stdexcept>
#include <unistd.h>

namespace Korvo {

std::string Viewer::inputPath = "../../../input.obj";
OutputFiles Viewer::outputs = fixedOutputFiles();
int Viewer::windowSize[2] = {512, 512};
Session Viewer::session;
Mesh& Viewer::mesh = Viewer::session.mesh;
SurfaceRenderer Viewer::renderer(Viewer::session);
Camera Viewer::camera;
StrokePainter Viewer::painter;
PickImage Viewer::strokePick;
bool Viewer::refining = false;
bool Viewer::animate = false;
bool Viewer::doPick = false;
int Viewer::pickX = 0;
int Viewer::pickY = 0;
ActionQueue Viewer::queue;
BackgroundTask Viewer::task;
std::vector<Action> Viewer::runningBatch;
BatchResult Viewer::batchResult;
std::atomic<bool> Viewer::finalPass{false};
std::atomic<size_t> Viewer::actionsDone{0};
bool Viewer::exiting = false;
std::vector<std::string> Viewer::exitWrites;
bool Viewer::drawingPending = false;
bool Viewer::frameRunning = false;
std::atomic<bool> Viewer::framePreviewed{false};
std::atomic<unsigned> Viewer::recordedFrames{0};
bool Viewer::previewShown = false;
unsigned int Viewer::pickDL = 0;
std::string Viewer::statusText;
std::string Viewer::resolutionText;
std::string Viewer::loadErrorText;
std::string Viewer::shaderText;
bool Viewer::showHint = true;
std::string Viewer::exitText;
std::string Viewer::noticeText;
double Viewer::noticeUntil = 0.;
std::string Viewer::screenshotText;
double Viewer::screenshotUntil = 0.;
bool Viewer::hideScreenshotNotice = false;
bool Viewer::idling = false;
bool Viewer::stillFrameDue = false;
Lookahead Viewer::lookahead;
BackgroundTask Viewer::lookaheadTask;
bool Viewer::lookaheadOn = true;
bool Viewer::lookaheadWanted = false;
Action::Kind Viewer::lastKey = Action::Kind::FrequencyUp;
bool Viewer::awaiting = false;
Action::Kind Viewer::awaitedKind = Action::Kind::FrequencyUp;

namespace {

// A menu entry's value is its command's (KeyTable.h).
constexpr int kMenuScreenshot = static_cast<int>(ViewerCommand::Screenshot);
static_assert(kSpecialLeft == GLUT_KEY_LEFT && kSpecialUp == GLUT_KEY_UP &&
              kSpecialRight == GLUT_KEY_RIGHT && kSpecialDown == GLUT_KEY_DOWN);

void addMenuEntries(ViewerMenu menu) {
  for (const KeyBinding* entry : menuEntries(menu))
    glutAddMenuEntry(menuText(*entry).c_str(), static_cast<int>(entry->command));
}

// While a batch runs the window redraws at most this often, so drawing leaves the
// worker most of the processor.
constexpr double kBusyFrameSeconds = 1. / 15.;

} // namespace

double Viewer::now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Viewer::viewportSize(int& width, int& height) {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  width = viewport[2];
  height = viewport[3];
}

void Viewer::init(const ViewerArguments& arguments, const std::vector<Stroke>& strokes) {
  inputPath = arguments.mesh;
  // Given a mesh, the user works where they are: the files go there, named after it.
  if (arguments.meshGiven || arguments.outputDirGiven)
    outputs = namedOutputFiles(inputPath, arguments.outputDir);
  // Tab's frames are previewed from the last exact pass's factor.
  session.setKeepPreviewState(true);
  lookaheadOn = arguments.lookahead;
  restoreViewerState();
  initGLUT();
  initGL();
  const ResourceLookup shaders = findResources(kShaderFiles);
  // Without them the working directory's names are tried anyway, so the terminal names
  // each missing file as it always has.
  renderer.loadResources(shaders.folder);
  if (!shaders.found) {
    shaderText = missingShadersNotice(shaders);
    std::cerr << "Error: no shaders found (looked for " << searchedText(shaders) << ")"
              << std::endl;
  }
  {
    // On the terminal as they come, and in the overlay too: a failed read by its refusal
    // alone, a mesh that loaded by its warnings.
    DiagnosticLog records(&currentSink());
    DiagnosticScope scope(records);
    if (session.open(inputPath) != 0) {
      showLoadError(records.firstLine(DiagnosticKind::Refusal));
      records.keepFirst(0);
    }
    std::string warnings;
    for (const std::string& line : records.warningLines())
      warnings += (warnings.empty() ? "" : "\n") + line;
    if (!warnings.empty()) notify(warnings);
  }
  session.setConvergence(arguments.converge);
  const double stripes = arguments.stripes;
  session.setRefinement(arguments.refine);
  refining = arguments.refine;
  // The alignment space computes, and the strokes of a file shown as if painted.
  session.setFeatureAlignment(arguments.featureAngle);
  session.setAlignmentWeight(arguments.alignWeight);
  if (!strokes.empty()) {
    const std::string problem = session.addStrokes(strokes, arguments.align);
    if (!problem.empty()) {
      std::cerr << "Error: --align " << problem << std::endl;
      std::exit(1);
    }
  }
  if (stripes > 0. && !session.setStripesAcrossDiagonal(stripes))
    std::cerr << "Warning: --stripes needs a mesh with some extent; keeping frequency "
              << session.frequency() << std::endl;
  updateDisplayList();
  glutMainLoop();
}

void Viewer::initGLUT() {
  // No command-line argument reaches GLUT.
  int argc = 0;
  char* argv[] = {nullptr};

  glutInitWindowSize(windowSize[0], windowSize[1]);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInit(&argc, argv);
  glutCreateWindow("Lineweave");

  // Every input may change the picture: it is drawn again, and the idle callback runs
  // for as long as something then moves by itself.
  glutDisplayFunc(display);
  // The start's hint goes with the first input but a screenshot (which leaves it out).
  glutKeyboardFunc([](unsigned char key, int x, int y) {
    if (key != '\\') showHint = false;
    keyboard(key, x, y);
    wake();
  });
  glutSpecialFunc([](int key, int x, int y) {
    showHint = false;
    special(key, x, y);
    wake();
  });
  glutMouseFunc([](int button, int state, int x, int y) {
    showHint = false;
    mouse(button, state, x, y);
    wake();
  });
  glutMotionFunc([](int x, int y) {
    motion(x, y);
    wake();
  });
  wake();

  const int viewMenu = glutCreateMenu([](int value) {
    showHint = false;
    view(value);
    wake();
  });
  addMenuEntries(ViewerMenu::View);

  glutCreateMenu([](int value) {
    if (value != kMenuScreenshot) showHint = false;
    menu(value);
    wake();
  });
  addMenuEntries(ViewerMenu::Main);
  glutAddSubMenu("View", viewMenu);
  glutAttachMenu(GLUT_RIGHT_BUTTON);
}

void Viewer::initGL() { glClearColor(1.f, 1.f, 1.f, 1.f); }

void Viewer::updateDisplayList(Record what, const StripeResolution* known) {
  // Only between batches: the lists and caches are read from the mesh.
  if (!task.idle()) return;
  renderer.updateDisplayList(what == Record::Stripes);
  if (what == Record::All) {
    recordPickList();
    // The view follows the mesh read last.
    frameMesh(camera, mesh);
  }
  // The session's strokes are the ones to show once no stroke waits in the queue (a
  // reload may have dropped some that no longer lie on the surface).
  if (!painter.painting() && !queue.holds(Action::Kind::PaintStrokes) &&
      !queue.holds(Action::Kind::ClearStrokes)) {
    std::vector<std::vector<Vector>> shown;
    for (const Stroke& stroke : session.strokes()) shown.push_back(stroke.points);
    if (shown != painter.shown()) {
      painter.setShown(shown);
      showStrokes();
    }
  }

  statusText.clear();
  const unsigned coordinates =
      session.solved() ? session.stripes().computed : session.coordinates();
  for (const std::string& line :
       statusLines(Session::fieldName(session.solved() ? session.field() : Session::Field::None),
                   session.frequency(), coordinates))
    statusText += line + "\n";
  const std::string iterations = session.solved() ? session.iterationSummary() : "";
  if (!iterations.empty()) statusText += iterations + "\n";
  resolutionText.clear();
  if (session.solved()) {
    const StripeResolution r = known ? *known : session.resolution();
    const std::string refined = session.refinementOn() ? session.refinementSummary() : "";
    for (const std::string& line : resolutionLines(r.edgesPerPeriod, r.coreEdgesPerPeriod,
                                                   r.coarseShare, r.tooCoarse(), refined))
      resolutionText += line + "\n";
  }
}

void Viewer::display() {
  drawFrame();
  if (doPick) {
    pick();
  } else {
    glutSwapBuffers();
  }
  // A view that came to rest is drawn once more, multisampled, when it has settled.
  const double untilStill = renderer.secondsUntilStillFrame();
  if (!stillFrameDue && !moving() && untilStill >= 0.) {
    stillFrameDue = true;
    glutTimerFunc(
        static_cast<unsigned>(untilStill * 1000.) + 10,
        [](int) {
          stillFrameDue = false;
          glutPostRedisplay();
        },
        0);
  }
}

bool Viewer::moving() { return busy() || animate || exiting || camera.moving(); }

void Viewer::wake() {
  glutPostRedisplay();
  if (!idling) glutIdleFunc(idle);
  idling = true;
}

void Viewer::redrawAfter(double seconds) {
  glutTimerFunc(
      static_cast<unsigned>(seconds * 1000.) + 10, [](int) { glutPostRedisplay(); }, 0);
}

void Viewer::drawFrame(bool still) {
  // For a pick only the view is set up: pick() draws its own picture with it.
  renderer.drawFrame(camera, !doPick, still);
  if (!doPick) drawOverlay();
}

void Viewer::idle() {
  static double lastFrame = 0.;
  camera.idle();
  const unsigned recorded = recordedFrames;
  pollTask();
  const bool newFrame = recordedFrames != recorded;
  // A Tab frame changes the picture only once it is recorded (it shows no progress):
  // drawing the same picture again meanwhile would take the processor from the next
  // frame and delay collecting it.
  if (!task.idle() && frameRunning && !newFrame && !camera.moving()) {
    usleep(2000);
    return;
  }
  if (!task.idle() && !newFrame) {
    const double wait = lastFrame + kBusyFrameSeconds - now();
    if (wait > 0.) {
      usleep(static_cast<useconds_t>(std::min(wait, 0.005) * 1e6));
      return;
    }
  }
  lastFrame = now();
  glutPostRedisplay();
  // Nothing moves: the window sleeps until an input, a timer or an expose wakes it.
  if (!moving()) {
    glutIdleFunc(nullptr);
    idling = false;
  }
}

void Viewer::showStrokes() { renderer.setStrokes(painter.polylines()); }

} // namespace Korvo
