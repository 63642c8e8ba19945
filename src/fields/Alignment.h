#pragma once
#include "LineField.h"
#include "Mesh.h"
#include "Vector.h"
#include <ostream>
#include <string>
#include <vector>

namespace Korvo {

// Alignment constraints on the smoothest field: faces with a tangent direction each,
// towards which the field is pulled by a soft penalty.
//
// A direction means what fieldVector (LineField.h) draws (and the Python module's `field`
// returns): the direction of the field's lines, which is the direction the stripes run
// in. Line fields have no sign, so d and -d are the same constraint.

// One constrained face: `direction` is a unit vector in the face's plane.
struct AlignmentConstraint {
  int face = 0;
  Vector direction;
};

// Weights above this act as this one: the constrained values are then equal to their
// targets to about 1e-12 of the field, and larger weights would only cost accuracy.
constexpr double kMaxAlignmentWeight = 1e12;

// "" for a weight the aligned field takes (finite, 0 or more), else the reason without
// "Error: ", e.g. "the alignment weight must be a finite number, 0 or more, not -1".
std::string alignmentWeightProblem(double weight);

// Constraints from user directions: direction k for face faces[k], projected into the
// face's plane and normalised. Faces may repeat (each entry pulls on its own). Returns ""
// and fills `out`, or the reason for the first refused entry (without "Error: ") and
// leaves `out` empty:
//   "face 12 is not a face of the mesh" (negative, too large or a boundary loop)
//   "the direction of face 3 is not finite"
//   "the direction of face 3 is the zero vector, which has no direction"
//   "the direction of face 3 is normal to the face, so it has no direction in the face's plane"
//   "face 3 has no area, so it has no plane to take a direction in"
// A direction counts as normal when what is left after the projection is less than 1e-9
// of its length. faces and directions must have the same size.
std::string projectAlignment(const Mesh& mesh, const std::vector<int>& faces,
                             const std::vector<Vector>& directions,
                             std::vector<AlignmentConstraint>& out);

// The sharp edges as constraints: every edge between two real faces whose dihedral angle
// (Edge::dihedralAngle, in either sense) exceeds angleDegrees gives both its faces the
// edge's direction. Edges are taken in edge order. angleDegrees must be in [0, 180).
std::vector<AlignmentConstraint> featureConstraints(const Mesh& mesh, double angleDegrees);
// "" when angleDegrees is in [0, 180) and finite, else the reason without "Error: ".
std::string featureAngleProblem(double angleDegrees);

// A polyline of a stroke file, with the file's line number of each point's "v" line.
struct Stroke {
  std::vector<Vector> points;
  std::vector<int> pointLines;
  int line = 0; // its "l" line
};

// Reads the polylines of an OBJ file: "v x y z" (further numbers, such as a weight or a
// colour, are ignored) and "l i j k ..." lines, indices from 1 or negative from the last
// vertex read, as --curves writes them and other tools export them. Comments, groups,
// objects and the other statements of a mesh file are skipped, except faces: an "f" line is
// refused, since a mesh is not a stroke. Returns "" on success, else one line
// "PATH:LINE: reason ('offending text')" or "PATH: reason" (without "Error: "):
// a "v" line without three finite numbers, an "l" line with fewer than two points or an
// index that is not a whole number or names no vertex, a file without any "l" line.
std::string parseStrokes(const std::string& text, const std::string& path,
                         std::vector<Stroke>& strokes);
// The same from a file (readRegularFile), with "PATH: the stroke file cannot be read:
// REASON" when it cannot be read.
std::string readStrokes(const std::string& path, std::vector<Stroke>& strokes);

// Writes the strokes as readStrokes reads them: a comment line, every point as "v x y z"
// (the shortest text that reads back as the same double), then one "l i j ..." line per
// stroke, indices from 1. A stroke file written and read again holds the same points bit
// for bit, so it gives the same constraints. writeStrokes goes through writeFile (an
// earlier file stays whole when the write fails) and returns 0, or 1 after one line
// "Error writing to stroke file PATH: REASON" on standard error.
void writeStrokesObj(std::ostream& out, const std::vector<Stroke>& strokes);
int writeStrokes(const std::string& path, const std::vector<Stroke>& strokes);

// Snaps the strokes to the surface and turns them into constraints: each segment is
// sampled at a quarter of the mean edge length, every sample is moved to its closest point
// on the surface, and each face that a stroke's samples land on gets that stroke's tangent
// there (the segment's direction, projected into the face) once. A stroke point farther
// from the surface than 1 % of the bounding-box diagonal is refused ("PATH:LINE: the stroke
// point is D from the surface, more than T (1 % of the mesh's size): the strokes must lie
// on the surface"); so is a mesh without faces. Returns "" or the reason (without "Error: ").
std::string strokeConstraints(const Mesh& mesh, const std::vector<Stroke>& strokes,
                              const std::string& path, std::vector<AlignmentConstraint>& out);

// The closest point of the surface (real faces only) to p: its face index, the point and
// its distance; face -1 without faces.
struct SurfacePoint {
  int face = -1;
  Vector point;
  double distance = 0.;
};
class ClosestPointQuery {
public:
  explicit ClosestPointQuery(const Mesh& mesh);
  SurfacePoint closest(const Vector& p) const;

private:
  struct Node {
    Vector lo, hi;
    int first = 0, count = 0; // leaf: faces order[first, first+count)
    int left = -1, right = -1;
  };
  const Mesh& mesh;
  std::vector<int> order;
  std::vector<Node> nodes;
  int build(int first, int count);
};

// The smoothest field pulled towards the constraints: u minimises
//   u^H E u + weight * sum_c (a_c / 3a) sum_{v of face c} |u_v - t_{c,v}|^2
// with E the field energy, a_c the constrained face's area, a the mean face area (so the
// weight does not depend on the mesh's scale) and t_{c,v} the line-field value of the
// constraint's direction in v's frame (inverse of fieldVector). That is the linear solve
// (E + weight M_c) u = weight M_c t, whose result is normalised to u^H M u = 1 on every
// component, as the smoothest field is. Components without a constraint get their
// smoothest field (bit for bit as computeSmoothestSection gives it). With no constraint or
// weight 0, this is computeSmoothestSection itself. Weights above kMaxAlignmentWeight
// act as it; the weight must pass alignmentWeightProblem.
LineField computeAlignedSection(const Mesh& mesh, FieldOperators& ops,
                                const std::vector<AlignmentConstraint>& constraints, double weight,
                                unsigned degree, const FieldSolve& solve);

} // namespace Korvo
