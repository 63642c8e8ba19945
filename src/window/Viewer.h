#pragma once
#include "Actions.h"
#include "BackgroundTask.h"
#include "Camera.h"
#include "KeyTable.h"
#include "Lookahead.h"
#include "OutputFiles.h"
#include "PickColor.h"
#include "Session.h"
#include "StrokePainter.h"
#include "SurfaceRenderer.h"
#include "ViewerArguments.h"
#include <atomic>
#include <string>
#include <vector>

namespace Korvo {

// The interactive viewer: one GLUT window showing the one mesh of the run,
// drawn by a SurfaceRenderer.
// All state is static and touched only from the GLUT callbacks on the main
// thread, except the session while a computation runs (see below). Every
// action that changes what the surface shows ends by re-recording the surface
// (updateDisplayList); camera changes apply per frame.
//
// The session's actions run on a worker thread (task), one batch of queued
// actions at a time (Actions.h): keys, menu entries and picks go into the
// queue, the idle callback starts the next batch and collects a finished one.
// While a batch runs the worker owns the session and its mesh: the GLUT thread
// draws only the recorded lists and what updateDisplayList cached (selection,
// status line), and reads the progress record. Everything that needs the mesh
// (re-recording, screenshots behind queued work) waits for the batch. The
// worker's records (Diagnostics.h) go to the terminal as they come and are
// kept in the batch's result: its warnings and the reader's or writer's
// refusal are shown in the overlay when the batch is collected.
//
// Files: the mesh (by default "../../../input.obj", read at start and on
// reset), ".viewer_state.txt" in the working directory (read at start, written
// on exit), what the keys write (OutputFiles.h: the fixed "../../../output.obj",
// ... without a mesh argument, else named after the mesh in the working
// directory or --output-dir) and the shaders, found by findResources
// (ResourceFiles.h: "shaders/" in the working directory first). The window
// shows written files by their absolute paths.
class Viewer {
public:
  // Start-up: viewer state, window and menus, GL state, shaders, mesh,
  // surface list, then the GLUT main loop, which does not return.
  // `arguments.stripes` > 0 sets the stripe density to that many periods across the
  // mesh's bounding-box diagonal (Session::setStripesAcrossDiagonal); 0 keeps the default.
  // `strokes` (read from --align) are shown and aligned to as if painted; a stroke that
  // does not lie on the mesh read ends the program with status 1.
  static void init(const ViewerArguments& arguments, const std::vector<Stroke>& strokes = {});

protected:
  static void initGLUT();
  static void initGL();
  // What a recording redoes: everything; the faces' stripes, field lines and marks (the
  // surface and its pick colours as they were); or the stripes alone.
  enum class Record { All, Field, Stripes };
  // `known`: the mesh's stripe resolution, when the caller has measured it.
  static void updateDisplayList(Record what = Record::All, const StripeResolution* known = nullptr);

  // GLUT callbacks.
  static void display();
  // Everything display draws, without the swap; `still`: the surface multisampled now.
  static void drawFrame(bool still = false);
  static void drawOverlay();
  static void idle();
  // The window redraws only when its picture changes. The idle callback is registered
  // while something moves by itself (a computation, queued actions, the animation, the
  // camera's momentum, Esc waiting for writes) and removed once nothing does; input
  // callbacks redraw once and wake it; a timer redraws when a notice expires and when
  // a still view is due to be drawn multisampled.
  static bool moving();                    // something changes the picture by itself
  static void wake();                      // redraw, and idle while moving()
  static void redrawAfter(double seconds); // one redraw later (a timer)
  static void keyboard(unsigned char key, int x, int y);
  static void special(int key, int x, int y);
  static void mouse(int button, int state, int x, int y);
  static void motion(int x, int y);
  static void menu(int value);
  static void view(int value);
  // What a key or menu entry asks for (KeyTable.h: which does what).
  static void run(ViewerCommand command);

  // Actions behind keys and menu entries.
  static void mProcess();          // space
  static void mProcessCurvature(); // c
  static void showComputedField(); // with space or c: markers on, field lines off
  static void enqueue(Action::Kind kind, int face = -1);
  static bool busy();          // a batch runs or actions wait
  static void requestRecord(); // re-record now, or when the running batch is done
  static void pollTask();      // from idle: collect, then start what is due
  static void startBatch(const std::vector<Action>& batch);
  // The next Tab frame: a preview where one can be made. `whileRecording`: the list of
  // the frame before is still to be recorded; the frame computes meanwhile and writes its
  // stripes once recordedFrames has counted that recording.
  static void startFrame(bool whileRecording = false);
  // Shown in the window for a few seconds, below the notices still shown.
  static void notify(const std::string& text);
  static void showLoadError(const std::string& errorLine);
  static void mConvertToTrivialSection();
  static void mResetMesh();
  static void mWriteMesh();
  static void mWriteCurves();
  static void mWriteDrawing();
  static void mScreenshot();
  // Esc: ends at once unless a file asked for is still to be written; then the writes
  // are finished first (shown in the window), and a second Esc gives them up.
  static void mExit();
  static void leaveNow();          // cancel what runs, store the state, exit 0
  static void finishExit();        // once nothing runs: store the state, exit 0
  static bool runningWritesDone(); // the running batch has written all it writes
  // Painting strokes (Shift + left drag): the press reads the pick pass once, every motion
  // adds the surface point under the pointer, the release queues the strokes.
  static void beginStroke(int x, int y);
  static void paintAt(int x, int y);
  static void endStroke(int x, int y);
  static void mClearStrokes(); // x
  static void showStrokes();   // the painter's polylines to the renderer
  static void mResetView();
  static void mSmoothShaded();
  static void mWireframe();
  static void mZoomIn();
  static void mZoomOut();
  static void rotateFieldLeft();  // field times e^{i pi/32}
  static void rotateFieldRight(); // field times e^{-i pi/32}
  static void decreaseStripeFrequency();
  static void increaseStripeFrequency();

  // Picking and singularity editing (ViewerPick.cpp).
  static void pick();
  static void recordPickList();

  // ".viewer_state.txt": camera, window size, mode (ViewerStateFile.cpp).
  static void storeViewerState();
  static void restoreViewerState();

  // Steady wall-clock seconds, for notices, frame pacing and waits.
  static double now();
  // The current GL viewport's width and height in pixels.
  static void viewportSize(int& width, int& height);

  static std::string inputPath;    // the mesh read at start and on reset
  static OutputFiles outputs;      // what w, l, v and screenshots write
  static int windowSize[2];        // initial window size, {512, 512}
  static Session session;          // the mesh and what the user's actions did to it
  static Mesh& mesh;               // session.mesh, which the drawing code reads
  static SurfaceRenderer renderer; // also holds the display mode and what is shown
  static Camera camera;
  static bool animate;     // turn the stripes at every idle call
  static bool doPick;      // a pick is pending for the next display
  static int pickX, pickY; // window coordinates of the pending pick

  // Strokes: those shown and the one being painted, the pick pass of the view it is
  // painted on, and whether --refine forbids them.
  static StrokePainter painter;
  static PickImage strokePick;
  static bool refining;

  // Background computation.
  static ActionQueue queue;
  static BackgroundTask task;
  static std::vector<Action> runningBatch;
  static BatchResult batchResult;         // written by the worker, read once collected
  static std::atomic<bool> finalPass;     // the running batch is in its last stripe pass
  static std::atomic<size_t> actionsDone; // actions of the running batch finished
  static bool exiting;                    // Esc waits for the writes in exitWrites
  static std::vector<std::string> exitWrites;
  static bool drawingPending;                  // "Drawing mesh..." is due when a batch completes
  static bool frameRunning;                    // the running batch is a Tab frame's (startFrame)
  static std::atomic<bool> framePreviewed;     // that frame ended as a preview
  static std::atomic<unsigned> recordedFrames; // preview frames recorded so far
  static bool previewShown;          // the surface shows a preview, the exact pass to come
  static unsigned int pickDL;        // faces in pick colours, recorded with surfaceDL
  static std::string statusText;     // field kind, frequency, coordinates
  static std::string resolutionText; // how well the mesh resolves the stripes (bottom right)
  static std::string loadErrorText;  // why the last load failed, until one succeeds
  static std::string shaderText;     // that no shaders were found (lasting)
  static bool showHint;              // the start's hint, until the first input
  static std::string exitText;       // what Esc waits for
  static std::string noticeText;     // outcomes of the last actions but screenshots
  static double noticeUntil;         // when noticeText disappears (seconds)
  // The outcome of the last screenshot, on a line of its own: a screenshot leaves it
  // out of its picture and keeps the notice of the action before it.
  static std::string screenshotText;
  static double screenshotUntil;
  static bool hideScreenshotNotice; // set while a screenshot is drawn (also hides the hint)
  static bool idling;               // the idle callback is registered

  // Computing ahead (Lookahead.h): once an exact result is shown and nothing else is to
  // do, the states of `+`, `-`, `(` and `)` are computed on their own worker at the
  // lowest priority, polled by a timer (the window stays at rest). A key whose state is
  // ready shows it at once; a key whose state is being computed waits for it with its
  // picture marked as a preview; any other key, and anything that changes the session,
  // stops the lookahead first (a batch starts once its worker has ended).
  static Lookahead lookahead;
  static BackgroundTask lookaheadTask;
  static bool lookaheadOn;     // --no-lookahead turns it off
  static bool lookaheadWanted; // a new exact result waits to be computed ahead from
  static Action::Kind lastKey; // the covered key pressed last: its state comes first
  static bool awaiting;        // awaitedKind waits for the state being computed
  static Action::Kind awaitedKind;
  static void pressComputingKey(Action::Kind kind); // +, -, ( and )
  static bool answerFromLookahead(Action::Kind kind);
  static void adoptState(Action::Kind kind);
  static void startLookahead();
  static void pollLookahead(); // from its timer and from pollTask
  static void flushAwaited();  // an awaited key goes into the queue before what follows it
  // What a completed batch, or an adopted state, shows (`known` and `what` as for
  // updateDisplayList).
  static void showBatchResult(const StripeResolution* known = nullptr, Record what = Record::All);
  static bool stillFrameDue; // a timer redraws the still view multisampled
};

} // namespace Korvo
