#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace Korvo {

// The texts of the window's overlay: what the surface shows, what is being computed and
// the outcome of the last action. Plain strings, so they are tested without a window.

// 75408 -> "75 408": groups of three digits separated by a space.
std::string groupedCount(size_t n);

// The status lines: the field kind ("Smoothest field"; `field` as Session::fieldName
// gives it, capitalised here), then frequency and coordinate count, e.g.
// "Frequency 143, 2 coordinates". Frequencies show up to four significant digits.
std::vector<std::string> statusLines(const std::string& field, double frequency,
                                     unsigned coordinates);

// How well the mesh resolves the stripes, short enough for a corner of the window: with
// a refinement summary (Session::refinementSummary, "" for none) first that, capitalised;
// then "3.7 edges/period (3.3 at zeros), 18 % coarse steps" (the bracket only when
// coreEdgesPerPeriod > 0); then, when the mesh is too coarse, "Too coarse: start with
// --refine or lower the frequency".
std::vector<std::string> resolutionLines(double edgesPerPeriod, double coreEdgesPerPeriod,
                                         double coarseShare, bool tooCoarse,
                                         const std::string& refinement);

// "Stripe pattern: step 7 of 20"; "Stripe pattern (pass 2): step 3 of 20" from the
// second iteration of a stage on; "Stripe pattern: step 345" for an iteration of unknown
// length (to a tolerance); "Stripe pattern..." before its first step; "Computing..." before
// the first stage.
std::string progressText(const std::string& stage, int step, int steps, int pass);
// The line over the progress while the surface shows a preview of the stripes rather
// than their exact pass: "Preview: Tab stops the animation and shows the exact stripes"
// while the stripes turn (`animating`), "Preview: computing the exact stripes..." after.
std::string previewNotice(bool animating);

// After a `+` or `-` that the mesh's frequency range refused: "Frequency stays at
// 8.52e+07, the end of its range on this mesh" (four significant digits, as statusLines).
std::string frequencyLimitNotice(double frequency);

// "Wrote ../../../output.obj (75 408 faces)" after status 0, else
// "Could not write ../../../output.obj".
std::string writeNotice(const std::string& path, int status, size_t faces);
// The same for a file that is not a mesh (curves, a drawing): "Wrote PATH".
std::string writeNotice(const std::string& path, int status);
// "Screenshot frames/viewer00000003.tga" after status 0, else
// "Could not write frames/viewer00000003.tga".
std::string screenshotNotice(const std::string& path, int status);
// "Cannot read input.obj: line 458: ..." from the reader's own line on standard error:
// its "Error: " prefix dropped, and of a line that names the file only what follows the
// name; "Cannot read PATH" when no reason is left. `shown` (the absolute path, say)
// names the file in the notice in place of `path` when given.
std::string loadErrorNotice(const std::string& path, const std::string& errorLine,
                            const std::string& shown = "");
// "Could not write ../../../curves.obj: no stripes have been computed, so nothing was
// written" from the writer's error line, read as loadErrorNotice reads it (with `shown`
// likewise); "Could not write PATH" when no reason is left.
std::string writeFailureNotice(const std::string& path, const std::string& errorLine,
                               const std::string& shown = "");

// Painting strokes. After a drag with Shift held: "Painted a stroke (3 in all): the field
// aligns to them" ("Painted 2 strokes (5 in all): ..." for a drag cut in two by the
// background); kNoStrokePainted when nothing of the drag was on the surface long enough.
// The window's `x`: "Cleared 3 strokes" ("Cleared 1 stroke"), "No strokes to clear".
// A stroke the session refused: "Stroke not taken: REASON".
std::string paintedStrokeNotice(size_t added, size_t total);
std::string clearedStrokesNotice(size_t cleared);
std::string strokeRefusedNotice(const std::string& reason);
// "No stroke: hold Shift and drag across the surface"
extern const char* const kNoStrokePainted;
// "Strokes cannot be painted with --refine"
extern const char* const kNoStrokesWithRefine;

// The lines of `shown` followed by those of `added`, without a line that repeats the one
// before it, the last `maxLines` of them: the notices of actions in quick succession.
std::string joinNotices(const std::string& shown, const std::string& added, size_t maxLines);

// The hint the window shows from its first frame until the first input.
extern const char* const kStartHint; // "space: compute stripes, right button: menu"

} // namespace Korvo
