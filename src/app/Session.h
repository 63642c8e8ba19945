#pragma once
#include "Alignment.h"
#include "Mesh.h"
#include "MeshIO.h"
#include "SingularityEdit.h"
#include "StripeCurves.h"
#include "StripePattern.h"
#include "StripeResolution.h"
#include "VectorDrawing.h"
#include "ViewerState.h"
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvo {

// The user's actions on one mesh, without a window: what a key, a menu entry or a pick
// does to the mesh and its field and stripes. The viewer's keys, lineweave-batch, the
// Python module and the tests all go through these functions, so a key does the same
// everywhere and a written file depends only on the sequence of actions.
//
// The session owns the mesh, its field operators, the line field, the stripe coordinates
// and the settings they are computed with; the algorithms are functions of their layers
// that the actions call with these (LineField.h, StripePattern.h). The settings change only
// through the setters below. Actions that compute leave a field and stripe coordinates;
// callers that draw re-record after each action. Nothing here touches GL or prints beyond what the
// mesh operations print ("Computing ..." progress lines, warnings and errors). Each
// computation names its stage to the thread's progress record (Progress.h).
//
// With deferStripes(true), the actions leave their stripe pass pending instead of
// running it, and the next finishStripes() (or an action that needs the stripes: `1`,
// `2`, Tab, `w`) runs it once: a run of actions then costs one stripe pass, and since a
// stripe pass depends only on the field, the frequency and the coordinate count, the
// mesh ends bit for bit as after the same actions one by one.
class Session {
public:
  // What the current field is.
  enum class Field {
    None,      // nothing computed yet (the field is zero)
    Smoothest, // the globally smoothest field
    Curvature, // aligned with the principal curvature directions
    Trivial,   // a trivial-connection field with prescribed singularities (edit mode)
    Aligned,   // the smoothest field pulled towards alignment constraints
  };

  // e^{i pi/32}: one turn of the field by `(` or `)`; e^{i pi/1440}: one animation step.
  // Written out so every run turns by the same bits.
  static const Complex fieldStep;
  static const Complex animationStep;

  // The surface. A caller that changes it calls rebuild() before the next computation.
  Mesh mesh;

  // Start-up and `r`. Read the file (readMeshFile): 0 on success, 1 on failure
  // with one line on standard error and the previous mesh kept. Either way nothing counts
  // as solved afterwards. A mesh read afresh has no field (field() is None), so it also
  // ends edit mode: picks on it only select until the next `e`. After a failure the kept
  // mesh keeps its field, and edit mode with it.
  int open(const std::string& path);
  int reload();
  // Start-up from vertex and triangle arrays (MeshIO::read(const MeshArrays&)), as open();
  // the file name is cleared, so a reload() afterwards fails and keeps the mesh.
  int open(const MeshArrays& arrays);
  // After `mesh` was changed in place (a test, a generator): the field operators are
  // built afresh and the results emptied, as after a fresh load.
  void rebuild();
  // The file read last ("" after open(arrays)).
  const std::string& inputFilename() const { return inputPath; }

  // What the session holds. Results are what the last computations left; a pass that is
  // still pending (deferStripes) has not changed them yet.
  const FieldOperators& operators() const { return fieldOperators; }
  const LineField& lineField() const { return currentLineField; }
  const StripeCoordinates& stripes() const { return stripeResult; }
  const StripeSettings& stripeSettings() const { return settings; }
  PatternView pattern() const {
    return {mesh, fieldOperators, currentLineField, settings, stripeResult};
  }
  double frequency() const { return settings.frequency; }
  unsigned coordinates() const { return settings.coordinates; }
  unsigned fieldDegree() const { return currentLineField.degree; }
  // Where a trivial section's transport starts (alignTrivialSection sets it).
  double fieldStartAngle() const { return startAngle; }
  const InverseIteration& eigenIteration() const { return settings.iteration; }
  // The stripe solves' ordering (StripeSettings::vertexOrdering), from the next pass on.
  void setVertexOrdering(bool vertexGraph) { settings.vertexOrdering = vertexGraph; }
  // The window's previews (StripeSettings::keepPreviewState); off forgets the kept state.
  void setKeepPreviewState(bool keep);
  // A session computing ahead for the window prints no stripe pass (StripeSettings::quiet).
  void setQuietStripes(bool quiet) { settings.quiet = quiet; }
  // Frees what only field computations use (releaseFieldOperators), for a caller that
  // computes no further field (the batch tool after its one field); results stay the same.
  // A later field action builds them again.
  void releaseFieldOperators();
  // Off: every solve analyses its matrix afresh and no analysis is kept (the same bits,
  // SymbolicCache.h), for a caller whose one stripe pass would share its analysis with
  // nothing; on again starts an empty cache.
  void setAnalysisReuse(bool reuse) {
    symbolicCache = SymbolicCache(reuse ? SymbolicCache::Reuse::On : SymbolicCache::Reuse::Off);
  }

  // Space: the smoothest field, then the stripes.
  void processSmoothest();
  // `c`: the curvature-aligned field, then the stripes.
  void processCurvature();
  // `e`: turns the current field into a trivial-connection field with the same
  // singularities, aligned with it, then the stripes. Returns false (and does nothing)
  // when the field already is one. Picks are counted afresh from here.
  bool convertToTrivialField();
  // Alt-click on face `faceIndex` (-1 or any index outside the face list for the
  // background). Every second pick in edit mode pairs the two last picked faces (the
  // count starts afresh on entering edit mode, so a pick made before `e` never pairs):
  // that edits their prescribed singularities (SingularityEdit.h) and, when anything
  // changed, recomputes the trivial field and the stripes. Returns the edit made.
  SingularityEdit pick(int faceIndex);
  // `+` / `-`: frequency times or divided by 1.1, then the stripes. Returns false, and
  // changes and computes nothing, when the new frequency would leave the mesh's range
  // (frequencyProblem): the frequency stops there.
  bool scaleFrequency(bool up);
  // `(` / `)`: the field turned by fieldStep (left) or its conjugate (right), then the
  // stripes.
  void turnField(bool left);
  // Tab, once per frame: the field turned by animationStep, then coordinate 0 only, with
  // the fixed 20 steps. Deferred, the frame's pass stays pending like the others; the
  // next frame's pass rewrites all it would write, so a run of deferred frames costs one
  // pass (finishStripes) and ends bit for bit as the frames one by one.
  void animationFrame();
  // `1` / `2`: stripe coordinates computed from the next computation on (1 or 2).
  void setCoordinates(unsigned count);
  // --converge: from the next computation on, the smoothest field's and the stripes'
  // inverse iterations run until their relative residual is at most `tolerance`
  // (InverseIteration::converged, at most 10000 steps) instead of the fixed 20 steps;
  // 0 goes back to the 20 steps. Tab's frames always take the 20 steps: they preview
  // a moving field. Returns false and changes nothing unless 0 <= tolerance < 1.
  bool setConvergence(double tolerance);
  // With convergence asked for, what the last computation's iterations reached, e.g.
  // "field converged in 22 steps (residual 5.8e-07), stripes converged in 59 steps
  // (residual 9.8e-07)" ("not converged after 10000 steps" where the tolerance was not
  // reached; no field part after a field that is not an eigenproblem); else "".
  std::string iterationSummary() const;

  // --refine: from the next space or `c` on, the field and stripes are computed, the faces
  // where the pattern is under-resolved are split (underResolvedFaces, planRefinement: new
  // vertices on the old faces, so the surface keeps its shape) and the mesh is loaded
  // afresh from the split soup, then field and stripes are computed on it; repeated until
  // the mesh is resolved, kMaxRefineRounds rounds were made or the next round would
  // exceed the face budget (0: kDefaultBudgetFactor times the faces of the mesh as read).
  // Resolved: the coarse-mesh warning would not fire (StripeResolution::tooCoarse), or at
  // most kResolvedShare of the faces are left to split (the rim of a refined
  // neighbourhood that a zero moved across). Off (the default), nothing is refined.
  static constexpr int kMaxRefineRounds = 4;
  static constexpr double kResolvedShare = 0.01;
  static constexpr int kDefaultBudgetFactor = 4;
  void setRefinement(bool on, size_t faceBudget = 0) {
    refining = on;
    refineBudget = faceBudget;
  }
  bool refinementOn() const { return refining; }
  // What refine() did.
  struct RefineReport {
    size_t facesBefore = 0, facesAfter = 0; // real faces
    int rounds = 0;                         // splits made
    size_t underResolved = 0;               // faces the last check found under-resolved
    bool resolved = false;                  // at most kResolvedShare of them left
    bool budgetReached = false;             // stopped because the next round was too big
    bool converged = false; // the refined mesh's field and stripes iterated to convergence
    double seconds = 0.;
  };
  // The refinement loop alone, with the current field kind (curvature-aligned after `c`,
  // else the smoothest field; an edited field cannot follow the split faces and is
  // replaced by the smoothest one). The budget is setRefinement's (0: the default
  // multiple of the current faces). Computes field and stripes first (when they are not
  // computed or are to be converged, see below), then measures, splits and recomputes.
  // The file name stays the one read, so `r` goes back to the unrefined mesh.
  // When the mesh was split and no convergence tolerance is set, the field and stripes of
  // the refined mesh are iterated to InverseIteration::kDefaultTolerance (20 plain steps
  // leave pools there that converged vectors do not have); the setting stays as it was.
  RefineReport refine();
  const RefineReport& lastRefinement() const { return refinement; }
  // "refined 81 920 -> 150 112 faces in 3 rounds, resolved" ("stopped at the face budget"
  // or "not resolved after 6 rounds" otherwise); "" before any refinement.
  std::string refinementSummary() const;
  // How well the mesh resolves the current stripes (StripeResolution.h), and the one-line
  // warning when it is too coarse, naming `remedy` ("" when not too coarse).
  StripeResolution resolution() const { return measureStripeResolution(pattern()); }
  std::string coarseWarning(const std::string& remedy) const {
    return coarseMeshWarning(resolution(), remedy);
  }
  std::optional<Diagnostic> coarseDiagnostic(const std::string& remedy) const {
    return coarseMeshDiagnostic(resolution(), remedy);
  }
  // Stripe frequencies this mesh takes: greater than 0 and at most maxFrequency(), so that
  // frequency x longest edge, a bound on the stripe phase that any edge carries, is at
  // most kMaxEdgePhase radians. A triangle's coordinates then spread over at most a few
  // times that and its winding numbers are below 2^20; gluing moves a triangle by at most
  // one spread per triangle crossed, so every coordinate stays below 2^53 (whole periods
  // exact in a double) on meshes of up to 2^30 triangles, and every winding fits in an int.
  static constexpr double kMaxEdgePhase = 1048576.; // 2^20 radians
  // kMaxEdgePhase / longest edge; infinite without an edge of positive length, 0 when an
  // edge's length overflows.
  double maxFrequency() const;
  // "" when `frequency` is in that range, else the reason in one line without "Error: ",
  // e.g. "the stripe frequency must be greater than 0 and at most 85197.3 for this mesh
  // (frequency times its longest edge, 12.3076, at most 1048576 radians), not 1e+308".
  std::string frequencyProblem(double frequency) const;
  // The stripe frequency from the next computation on; false (nothing changed)
  // when frequencyProblem(frequency) is not empty.
  bool setFrequency(double frequency);
  // One stripe frequency per vertex (StripeSettings::vertexFrequency) from the next computation on,
  // the edges taking the mean of their ends; setFrequency and a fresh mesh go back to the
  // single frequency. "" when taken, else the reason in one line, naming the first
  // offending vertex but not its value beyond the range: the count must be the vertex
  // count, every value positive and finite and within frequencyProblem's range.
  std::string setFrequencyMap(std::vector<double> frequencies);
  // The frequency of `periods` stripe periods across the bounding-box diagonal d:
  // 2 pi periods / d; NaN when periods is not positive and finite or d is not.
  double frequencyForStripes(double periods) const;

  // Stripe density relative to the model's size: `periods` stripe periods (2 pi of
  // stripe coordinate each) across the diagonal d of the vertices' axis-aligned bounding
  // box, that is the frequency 2 pi periods / d, from the next computation on.
  // Returns false and changes nothing when periods is not positive and finite, the
  // mesh has no extent (d not positive and finite) or the frequency is out of range
  // (frequencyProblem).
  bool setStripesAcrossDiagonal(double periods);
  // Length of the diagonal of the vertices' axis-aligned bounding box; 0 without vertices.
  double boundingBoxDiagonal() const;
  // `w`: writeMeshFile with the written coordinates (glued when two were computed,
  // writtenTexcoords); the session is left as it was. 0 or 1.
  int write(const std::string& path);
  // The OBJ text to a stream. 0, or 1 when the stream failed (nothing printed).
  int write(std::ostream& out);
  // `l`: the level lines of the current stripes (extractStripeCurves) to path, PLY when it
  // ends in ".ply", else OBJ (writeCurves). 0 or 1 (one line on standard error).
  // Refused, with nothing written (an earlier file stays as it was), while unwritableReason()
  // gives a reason: "Error writing to curve file PATH: no stripes have been computed, so
  // nothing was written" (or "the mesh has no faces").
  int writeCurves(const std::string& path, const StripeCurveOptions& options = {}) const;
  // The level lines that `l` writes (extractStripeCurves), for callers that keep them in
  // memory; none while unwritableReason() gives a reason.
  std::vector<StripeCurve> stripeCurves(const StripeCurveOptions& options = {}) const;
  // A line drawing of the view (VectorDrawing.h): the visible parts of the curves and the
  // silhouette as SVG, seen by a window showing this mesh in `view` (framed as the window
  // frames it, ModelBounds.h), strokes lineWidth pixels wide, on the window's pixels or
  // fitted to a page. 0 or 1 (one line on standard error). Refused as writeCurves is
  // ("drawing file").
  int writeDrawing(const std::string& path, const ViewerState& view,
                   const StripeCurveOptions& options = {}, double lineWidth = 1.,
                   const DrawingPage& page = {}) const;

  // The field actions without the stripes, for callers that choose the stripe settings
  // in between (the Python module): processSmoothest() is computeSmoothestField() then
  // updateStripes(). Nothing counts as solved until updateStripes().
  void computeSmoothestField();
  void computeCurvatureField();
  // The smoothest field pulled towards the constraints with this weight
  // (computeAlignedSection, Alignment.h): with no constraint or weight 0 exactly
  // computeSmoothestField(). Refused with one "Error: " line and nothing changed (1) for a
  // weight that alignmentWeightProblem refuses. `refine` afterwards recomputes the plain
  // smoothest field: the constraints name faces of this mesh only.
  int computeAlignedField(const std::vector<AlignmentConstraint>& constraints, double weight);
  // What space aligns its field to: strokes on the surface (painted in the window, or read
  // by --align) and, with --align-features, the sharp edges. While aligning() holds, space
  // computes computeAlignedField(alignmentConstraints(), alignmentWeight()) in place of the
  // smoothest field; without strokes and features everything is as before.
  bool aligning() const { return !alignStrokes.empty() || featureAngle >= 0.; }
  // The strokes' constraints (strokeConstraints, stroke by stroke in the order added), then
  // the sharp edges' (featureConstraints): the list --align FILE --align-features ANGLE
  // gives for the same strokes.
  std::vector<AlignmentConstraint> alignmentConstraints() const;
  // --align-weight: 1 until set. Refused (1, one "Error: " line, nothing changed) as
  // computeAlignedField refuses a weight.
  int setAlignmentWeight(double weight);
  double alignmentWeight() const { return alignWeight; }
  // --align-features ANGLE from the next computation on; a negative angle turns the
  // features off. Refused (1, one "Error: " line, nothing changed) for an angle that
  // featureAngleProblem refuses.
  int setFeatureAlignment(double angleDegrees);
  // Adds strokes, snapped to this mesh by strokeConstraints (`source` stands for the file in
  // its refusals, "PATH:LINE: ..."). "" when taken, else the reason without "Error: " and
  // nothing changed; strokes are refused while refinement is on (they name the faces of the
  // mesh as read). Nothing is computed. On a fresh load the strokes are snapped to the new
  // mesh; one that no longer lies on it is dropped with a "Warning: " line.
  std::string addStrokes(const std::vector<Stroke>& strokes, const std::string& source);
  // Shift + drag in the window: addStrokes, then the aligned field and the stripes (as
  // space). "" or addStrokes' reason (then nothing is computed).
  std::string paintStrokes(const std::vector<Stroke>& strokes);
  // `x`: removes every stroke and returns how many there were. When the field was aligned
  // and strokes were removed, the field is computed again as space would now compute it
  // (aligned to the features, else the smoothest field), then the stripes; any other
  // field stays as it is.
  size_t clearStrokes();
  const std::vector<Stroke>& strokes() const { return alignStrokes; }
  // `w` in the window, beside the mesh: the strokes as a stroke file (Korvo::writeStrokes),
  // which --align reads back into the same constraints. Refused with nothing written (an
  // earlier file stays as it was) when there are none: "Error writing to stroke file PATH:
  // no strokes have been painted, so nothing was written". 0 or 1.
  int writeStrokes(const std::string& path) const;

  // A trivial-connection field whose singularities are exactly the given ones (face,
  // index in turns: +-0.5 for the half turns of a line field), every other face 0, as an
  // edit leaves it (no stripes); edit mode after it. Refused with one "Error: " line and
  // nothing changed (1) when a face is not a real face of the mesh, an index is not a
  // finite multiple of 1 / fieldDegree() or is larger than 1 / fieldDegree() in magnitude (a
  // field known at the corners turns by less than 1 / (2 fieldDegree) along an edge, so no
  // triangle holds more). Boundary loops are prescribed 0. Indices that the field layer
  // finds inconsistent (computeTrivialSection) get its Poincare-Hopf warning, which gives
  // their sum and the sum they need, and are kept. When the field's singularities
  // (extractSingularities) then differ from the prescribed ones, a "Warning: " line says
  // on how many faces.
  int prescribeSingularities(const std::vector<std::pair<int, double>>& singularities);
  // The stripes of the current field with its lines turned by `angle` radians (the stored
  // values times e^{i fieldDegree() angle}, as `(` turns them); the field is restored bit
  // for bit afterwards, so angles do not add up from call to call. Its failed solves add
  // to those of the field action before it (solveFailed()), as in processSmoothest().
  void updateStripes(double angle = 0.);
  // Faces whose index in the current field is not zero, in face order: (face, index in
  // turns), the indices that the viewer marks and that prescribeSingularities takes.
  // None before the first field (field() is None): a zero field has no directions.
  std::vector<std::pair<int, double>> singularities() const;
  // The per-corner stripe coordinates (radians) as `w` writes them, glued when two were
  // computed: three per real face, in face order, from the corner of the face's first
  // vertex (that of its first "f" index or triangle entry). Runs a pending pass.
  std::vector<Complex> writtenCoordinates();

  // A saved state put back (the Python module's pickling): `value` is a field of kind
  // `field` as the field actions leave it (for a trivial field with its prescribed
  // indices, and the start angle of its transport). The field then counts as computed,
  // the stripes as not yet (updateStripes next).
  void adoptField(Field field, LineField value, double fieldStartAngle);

  // Pending stripe passes (see the class comment). Switching deferral off does not run
  // a pending pass; finishStripes() does, and is a no-op when none is pending. A pass
  // interrupted by Cancelled stays pending.
  void deferStripes(bool defer) { deferring = defer; }
  void finishStripes();
  bool stripesPending() const { return pendingStripes || pendingFrame; }
  // While the pending pass is an animation frame's (and nothing else is pending), shows
  // an approximation of it at once: previewParameterization, from the factor and
  // vector of the last exact pass of coordinate 0 (kept with setKeepPreviewState) or of
  // the preview before. The exact pass stays pending and, run later, gives
  // the bits it gives without the preview. False, with nothing changed, when there is
  // nothing to preview from (then only the exact pass shows the frame).
  // beforeWriting as for previewParameterization.
  bool previewStripes(const std::function<void()>& beforeWriting = {});
  // An animation frame now could be previewed: nothing but a frame's pass is pending and
  // the mesh keeps a factor and vector of the right size to start from.
  bool canPreviewFrame() const;

  // The kind of the last field computed; None until the first computation.
  Field field() const { return currentField; }
  // A field and stripes were computed since the last load.
  bool solved() const { return isSolved; }
  // A short name of a field kind for the window ("smoothest field", ...).
  static const char* fieldName(Field field);
  // A field or stripe solve of the last computing action failed (the solver printed why):
  // the result holds zeros where the failed solve's values would be.
  bool solveFailed() const { return failedSolves() > 0; }
  // Solves of the last computing action that failed.
  unsigned failedSolves() const { return fieldFailures + stripeResult.failedSolves; }
  // Edit mode: the field is a trivial-connection field and picks edit singularities.
  bool editing() const { return currentField == Field::Trivial; }
  // The face picked last, -1 for none, the background or a face that a reload removed.
  int pickedFace() const;
  // Why the curves and the drawing cannot be written now: "the mesh has no faces" (nothing
  // was loaded, e.g. the first load failed), "no stripes have been computed" (nothing
  // computed since the last load, or the stripe pass is still pending); null when they can.
  const char* unwritableReason() const;

private:
  // Says why on standard error and returns true when unwritableReason() holds.
  bool refuseWrite(const char* kind, const std::string& path) const;
  void loaded(bool fresh); // after a load; `fresh`: it succeeded
  // A mesh built afresh (`built`, which then replaces `mesh`, or `mesh` itself when null):
  // its field operators built, no field and no stripes on it. Running out of memory on
  // the way leaves the session as it was.
  void freshMesh(Mesh* built);
  // A refined soup loaded in place of the mesh (refine()): as a load of its arrays, with
  // the name of the file read and the session's state kept.
  int loadRefined(const MeshData& soup);
  // Before a field computation: the mass matrices again after releaseFieldOperators().
  void prepareFieldOperators();
  friend class SessionSnapshot; // takes and restores the state below
  friend class Lookahead;       // copies the mesh, its operators and settings to compute on
  void computeStripes();
  void refineFrom(Field kind);
  void startComputation() {
    fieldFailures = 0;
    stripeResult.failedSolves = 0;
  }
  // A field computed: it becomes the session's, its failed solves counted.
  void takeField(LineField value);
  FieldSolve fieldSolve() { return FieldSolve{&symbolicCache, settings.iteration}; }
  int readInto(const std::string& path); // readMeshFile, then loaded()
  // Everything computed on the mesh, and the settings: the actions read and write these.
  FieldOperators fieldOperators;
  LineField currentLineField;
  StripeCoordinates stripeResult;
  StripeSettings settings;
  // Symbolic analyses of this mesh's solves (SymbolicCache.h), reused by the later passes
  // over the same matrix patterns; they change no result.
  SymbolicCache symbolicCache;
  std::string inputPath;
  double startAngle = 0.;
  unsigned fieldFailures = 0;
  // The operators of a fresh mesh; releaseFieldOperators() leaves them partly built.
  bool operatorsReleased = false;

  Field currentField = Field::None;
  bool isSolved = false;
  bool deferring = false;
  bool pendingStripes = false;
  bool refining = false;
  size_t refineBudget = 0;
  RefineReport refinement;
  bool pendingFrame = false; // an animation frame's pass (coordinate 0) waits
  int lastPick = -1;
  int pickCount = 0; // picks so far; every second one pairs
  // Alignment (aligning()): the strokes with their constraints on the current mesh, the
  // feature angle (negative: none) and the weight.
  std::vector<Stroke> alignStrokes;
  std::vector<AlignmentConstraint> strokeConstraintList;
  double featureAngle = -1.;
  double alignWeight = 1.;
  void snapStrokesToMesh(); // after a fresh load
};

} // namespace Korvo
