#pragma once
#include "DenseMatrix.h"
#include "Edge.h"
#include "Face.h"
#include "HalfEdge.h"
#include "InverseIteration.h"
#include "LinearSolver.h"
#include "SparseMatrix.h"
#include "SymbolicCache.h"
#include "Vertex.h"
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace Korvo {

// The halfedge mesh with the settings and operators of the direction-field
// and stripe computations. Its algorithms are spread over a few files:
//   mesh/Mesh.cpp          model, copy, indexing, components
//   fields/MeshFields.cpp  smooth structure, field operators, direction fields
//   stripes/MeshStripes.cpp stripe energy and stripe coordinates
//   app/MeshFiles.cpp      load and store (they build the field operators and
//                          glue the stripe coordinates, so they sit above both)
struct MeshArrays;
enum class MeshFormat; // MeshImport.h

class Mesh {
public:
  Mesh();
  // Copy and assignment copy the four element lists and re-point every
  // reference at the copy; settings, file name, matrices and the analysis
  // cache are not copied (a copy starts with the defaults, assignment keeps
  // the target's).
  Mesh(const Mesh& mesh);
  const Mesh& operator=(const Mesh& mesh);
  // Takes over everything, settings and matrices included. The lists' storage
  // moves with them, so every reference stays valid.
  Mesh(Mesh&& mesh) noexcept;
  ~Mesh();

  // Load and store. read() returns 0 on success and 1 on failure (one line
  // on standard error, ending in the system's reason when the file cannot be
  // opened); on failure the previously loaded mesh is kept. inputFilename is
  // set first, even when the read fails. The extension chooses the reader
  // (MeshImport.h): .ply, .off and .stl, in any case, go through their own
  // readers, everything else is read as OBJ. Only regular files are read: a
  // fifo or a device is refused ("it is not a regular file but a fifo").
  int read(const std::string& filename);
  // read() without the file: builds from OBJ text, then indexes the elements
  // and builds the smooth structure and mass matrices. Same results.
  int load(std::istream& in);
  // load() from vertex and triangle arrays (MeshIO::read(const MeshArrays&, Mesh&)); the
  // file name is cleared, so a reload() afterwards fails and keeps the mesh.
  int load(const MeshArrays& arrays);
  bool reload(); // true when the reload failed
  // Writes the file through writeFile (FileWrite.h) in the format its extension names
  // (meshWriteFormatOf, MeshExport.h: OBJ, PLY, OFF or STL; OBJ without an extension):
  // a regular file is replaced only once complete, a symbolic link is written through,
  // a device is written directly. 0 on success, 1 on failure with one line on standard
  // error, "Error writing to mesh file NAME: " and the reason. An extension of another
  // format and a mesh without a real face are refused before anything happens (nothing
  // is written or glued). Glues the stripe coordinates first when two were computed.
  // OFF and STL have no place for the stripe coordinates: once they are computed, such
  // a write adds one line "Warning: NAME holds no stripe coordinates ...".
  int write(const std::string& filename);
  // write() without the file: glues when two coordinates were computed, then writes the
  // OBJ text (or the given format). 0, or 1 when the stream failed (nothing printed).
  int write(std::ostream& out);
  int write(std::ostream& out, MeshFormat format);
  void indexElements();
  int eulerCharacteristic() const; // V - E + F, boundary loops counted as faces

  // Connected components of the surface: componentOf[v] for every vertex
  // (-1 for isolated vertices); returns the number of components.
  int connectedComponents(std::vector<int>& componentOf) const;

  // Field operators.
  void initializeSmoothStructure();
  void buildMassMatrix();
  void buildFieldEnergy();
  void buildDualLaplacian();

  // Frees what only the field computations use: the field energy, the complex
  // mass matrix, the dual Laplacian and the kept symbolic analyses (the stripe
  // passes keep realMassMatrix). For a caller that computes no further field
  // (the batch tool after its one field): results stay the same, and the
  // stripe solve's peak memory no longer holds them. A later field action
  // needs buildMassMatrix() first (each one builds its field energy afresh).
  void releaseFieldOperators();

  // Direction fields.
  void computeSmoothestSection();
  void computeCurvatureAlignedSection();
  void computeTrivialSection();
  void alignTrivialSection();
  // Every face's singularityIndex becomes the current field's index there in
  // turns (fieldIndex(fieldDegree) / fieldDegree); a boundary loop's becomes the
  // field's winding around its hole, so that a trivial section prescribed these
  // indices has a consistent system and reproduces the field's singularities.
  void extractSingularities();
  // Face::fieldIndex(n) of every face, in face order (0 for boundary loops): the same
  // doubles, with each vertex's field argument computed once instead of at every corner.
  std::vector<double> faceFieldIndices(double n) const;

  // Stripe pattern.
  void buildEnergy(SparseMatrix<Real>& A, int coordinate);
  void parameterize();
  void computeParameterization(int coordinate);
  // `regular`, when given, holds per face whether the field has no singularity there
  // (fieldIndex(2) == 0, as the pass's matrix was built with); else it is evaluated.
  void assignTextureCoordinates(int coordinate, const std::vector<char>* regular = nullptr);
  void glueParameterization();
  // A quick approximation of computeParameterization(0) for a field or frequency that
  // moved a little since the last exact pass of coordinate 0, for a window that shows
  // it while the exact pass is still to come: one preconditioned inverse-iteration step
  // (x - L^{-1}(A x - rho B x), rho the Rayleigh quotient) from the vector shown last,
  // (conjugated at the vertices whose canonical vector changed sheets since: the same
  // stripes on the other sheet; L is applied on the sheets it was factored on) with the
  // current stripe matrix A (applied edge by edge, not assembled, with the
  // weights of the last exact pass: turning the whole field or scaling the frequency
  // keeps every singularity) and the factor L of that pass, then turned to lean on the vector
  // before it
  // (<x_new, B x_old> > 0), so that consecutive previews keep the bands' phase. Writes
  // what the exact pass writes for coordinate 0 (the edges' omega and crossing, the
  // vertices' parameterization, component 0 of the corner coordinates, windings and
  // loops), all of which that pass overwrites without reading them first; draws no
  // random number and leaves the analysis cache alone, so the exact pass that follows
  // gives the same bits as without the preview. Returns false, with nothing changed,
  // when no exact pass of coordinate 0 has kept its factor (keepPreviewState unset,
  // several components, a failed solve, a new mesh since: clearPreviewState()), and
  // false after rewriting only the edges' 1-forms when the library's solve fails.
  // beforeWriting, when given, is called once the new values are known and before the
  // first of them is written (the edges' 1-forms excepted): a window that still records
  // the last preview from the vertices and corners waits there.
  bool previewParameterization(const std::function<void()>& beforeWriting = {});
  // Forgets the factor and vector that previews start from.
  void clearPreviewState();

  std::vector<HalfEdge> halfedges;
  std::vector<Vertex> vertices;
  std::vector<Edge> edges;
  std::vector<Face> faces;

  unsigned int fieldDegree;
  double fieldStartAngle;
  double stripeFrequency;
  // One stripe frequency per vertex in place of stripeFrequency, or empty for the single
  // frequency everywhere. Not copied with the mesh's elements; a fresh mesh has none.
  std::vector<double> vertexFrequency;
  // The stripe frequency along e: stripeFrequency without per-vertex frequencies, else the
  // mean of its two ends' values.
  double edgeFrequency(const Edge& e) const;
  // The highest stripe frequency at the face's corners (stripeFrequency without
  // per-vertex frequencies).
  double faceFrequency(const Face& f) const;
  unsigned int nCoordinateFunctions;
  std::string inputFilename;

  SparseMatrix<Complex> massMatrix;
  SparseMatrix<Real> realMassMatrix;
  SparseMatrix<Complex> fieldEnergy;
  SparseMatrix<Real> dualLaplacian;

  unsigned int nComputedCoordinateFunctions;

  // Field and stripe solves that failed (each with its own line on standard
  // error) since the count was last set to 0; the computations only add to
  // it. A failed solve leaves zeros where its values would be.
  unsigned int failedSolves = 0;

  // How the smoothest field's and the stripes' eigenproblems iterate (InverseIteration.h):
  // 20 steps unless a tolerance is set. A setting: moved, not copied.
  InverseIteration eigenIteration;
  // What the last smoothest-field solve and the last stripe pass (both coordinates)
  // reached; steps 0 for a field that is not an eigenproblem (curvature, trivial).
  IterationReport fieldIteration;
  IterationReport stripeIteration;

  // Symbolic analyses of this mesh's solves (SymbolicCache.h), reused by the
  // later passes over the same matrix patterns; they change no result. Not
  // copied: a copy starts with an empty cache, assignment keeps the target's.
  SymbolicCache symbolicCache;

  // The stripe solves' fill-reducing ordering: false (the default) for the library's
  // own, whose bits the written files have; true for the vertex graph ordered once and
  // expanded to the 2 x 2 blocks of the stripe matrix (BlockOrdering.h): a much faster
  // analysis and a larger factor, with other last bits in the stripes. A setting:
  // moved, not copied.
  bool vertexOrdering = false;
  // Set by the window: every exact pass of coordinate 0 keeps its factor, its
  // eigenvector and its edge weights for previewParameterization (about 8 bytes per
  // entry of the factor, 85 MB on the bundled example). A setting: moved, not copied;
  // the kept state itself is neither.
  bool keepPreviewState = false;
  // Set on a copy that computes ahead for the window (Lookahead.h): the stripe pass
  // prints no "Computing stripe pattern..." line. A setting: moved, not copied.
  bool quietStripes = false;
  struct PreviewState {
    SparseFactor<Real> factor;      // of the last exact pass's stripe matrix
    DenseMatrix<Real> vector;       // that pass's eigenvector, or the last preview's
    std::vector<double> weight;     // per edge: the weights of that pass's matrix
    std::vector<double> diagonal;   // per vertex: their sums
    std::vector<char> regular;      // per face: no field singularity
    std::vector<Complex> canonical; // per vertex: the canonical vector `vector` refers to
    std::vector<Complex> factored;  // per vertex: the canonical vector `factor` refers to
  } preview;

  // What every write does to the stripe coordinates first, even one that then fails:
  // glueParameterization() when two coordinates were computed.
  void prepareWrite();
};

} // namespace Korvo
