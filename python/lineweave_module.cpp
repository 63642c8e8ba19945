// The Python module `lineweave`: a mesh with NumPy arrays in and out, driven through the
// same Session actions as the viewer's keys and lineweave-batch, so a computation from
// Python writes the same file as the batch tool does for the same settings.
//
// Every call into the library runs with the interpreter lock released and under one
// process-wide mutex: the library has process-wide state (the solver workspace, the C
// random generator that every computation seeds). The lock is always released before the
// mutex is taken, so a thread that waits for the mutex never holds the lock that the
// running call may need to print. What the library says during a call comes as records
// (Diagnostics.h) to a sink of that call on the calling thread: progress lines, Python
// warnings and the exceptions' texts come from them, never from console text.
//
// A computation called from the main thread runs the interpreter's signal handlers between
// its iteration steps (Ctrl-C raises KeyboardInterrupt there, not only after the call), and
// one that stops half-way, interrupted or out of memory, first puts the mesh back as it was
// before the call (SessionSnapshot).
#include "Diagnostics.h"
#include "MeshExport.h"
#include "MeshIO.h"
#include "OutOfMemory.h"
#include "Progress.h"
#include "Session.h"
#include "SessionSnapshot.h"
#include "SolverThreads.h"
#include "StripeCurves.h"
#include "VectorDrawing.h"
#include "ViewerState.h"
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <dlfcn.h>

namespace py = pybind11;
using namespace Korvo;

namespace {

std::mutex coreMutex;

// The library's records during one call (Diagnostics.h), taken on the calling thread:
// progress lines go straight to Python's sys.stdout unless quiet; warnings and failed
// solves are kept for Python's warnings, refusals for the exception. Nothing is read
// from the console: the text is the record's own.
class CallRecords : public DiagnosticSink {
public:
  explicit CallRecords(bool quiet) : quiet(quiet) {}

  std::vector<std::string> refusals;
  std::vector<std::string> warnings;

  void receive(const Diagnostic& record) override {
    switch (record.kind) {
    case DiagnosticKind::Info:
      if (!quiet) printProgress(record.text);
      break;
    case DiagnosticKind::Warning:
    case DiagnosticKind::Failure: // the computation went on past it
      warnings.push_back(record.text);
      break;
    case DiagnosticKind::Refusal:
      refusals.push_back(record.text);
      break;
    }
  }

private:
  // Called with the lock released: takes it for the write (a notebook's sys.stdout is a
  // Python object, not the process's standard output).
  static void printProgress(const std::string& text) {
    py::gil_scoped_acquire gil;
    try {
      py::object out = py::module_::import("sys").attr("stdout");
      if (out.is_none()) return;
      out.attr("write")(text + "\n");
      out.attr("flush")();
    } catch (py::error_already_set& e) {
      e.discard_as_unraisable("lineweave progress line");
    }
  }

  bool quiet;
};

PyObject* warningClass = nullptr;

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) {
    if (!text.empty()) text += '\n';
    text += l;
  }
  return text;
}

// The stop test of a computation on the main thread (Progress::setStopCheck): at most every
// kPollSeconds it takes the lock and runs the interpreter's signal handlers, which is
// where Ctrl-C's KeyboardInterrupt (or whatever a handler raises) comes from. It keeps that
// exception for raise() and stops the computation. Other threads cannot run handlers.
class SignalCheck {
public:
  static constexpr std::chrono::milliseconds kPoll{50};

  SignalCheck() = default;
  SignalCheck(const SignalCheck&) = delete;
  SignalCheck& operator=(const SignalCheck&) = delete;
  ~SignalCheck() { // with the lock held, like every use of the kept exception
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  }

  // Called with the lock released.
  bool operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next) return false;
    next = now + kPoll;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return false;
    PyErr_Fetch(&type, &value, &traceback);
    return true;
  }

  // With the lock held: raises the kept exception (KeyboardInterrupt when there is none).
  [[noreturn]] void raise() {
    if (type) {
      PyErr_Restore(type, value, traceback);
      type = value = traceback = nullptr;
    } else {
      PyErr_SetNone(PyExc_KeyboardInterrupt);
    }
    throw py::error_already_set();
  }

private:
  std::chrono::steady_clock::time_point next{};
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
};

bool onMainThread() {
  const auto main = py::module_::import("threading").attr("main_thread")().attr("ident");
  return main.cast<unsigned long>() == PyThread_get_thread_ident();
}

// Set during a call into the library: a signal handler that the call runs must not call
// back into it, since the call holds the library's mutex.
thread_local bool inCall = false;

class CallScope {
public:
  CallScope() { inCall = true; }
  ~CallScope() { inCall = false; }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
};

// Runs `action` on the library with the lock released and its records taken (CallRecords),
// then issues the warnings. Returns the action's result and the refusals' texts. Running out of
// memory raises MemoryError, naming what the call was doing (`doing`, e.g. "compute the
// smoothest field"). With a `session`, the call is a computation on it: called from the
// main thread it stops at its next step when a signal handler raises, and the exception is
// raised from here; stopped either way, the session is first put back as it was.
template <class Action>
std::pair<int, std::vector<std::string>> runCore(bool quiet, Action&& action,
                                                 const std::string& doing = "",
                                                 Session* session = nullptr, bool warn = true) {
  if (inCall)
    throw std::runtime_error("lineweave cannot be called from a signal handler while it computes");
  CallRecords records(quiet);
  SignalCheck signals;
  const bool checkSignals = session && onMainThread();
  int result = 0;
  bool interrupted = false, outOfMemoryNow = false;
  {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(coreMutex);
    CallScope scope;
    DiagnosticScope diagnostics(records);
    Progress progress;
    if (checkSignals) progress.setStopCheck(std::ref(signals));
    Progress::Attach attach(progress);
    std::optional<SessionSnapshot> before;
    try {
      if (session) before.emplace(*session);
      result = action();
    } catch (const Cancelled&) {
      if (before) before->restore(*session);
      interrupted = true;
    } catch (const std::bad_alloc&) {
      if (before) before->restore(*session);
      outOfMemoryNow = true;
    }
  }
  if (interrupted) signals.raise();
  if (outOfMemoryNow) {
    PyErr_SetString(PyExc_MemoryError,
                    notEnoughMemory(doing, session ? realFaceCount(*session) : 0).c_str());
    throw py::error_already_set();
  }
  for (const std::string& text : warn ? records.warnings : std::vector<std::string>()) {
    if (PyErr_WarnEx(warningClass, text.c_str(), 2) < 0) throw py::error_already_set();
  }
  return {result, std::move(records.refusals)};
}

[[noreturn]] void raise(PyObject* type, const std::vector<std::string>& errors,
                        const std::string& fallback) {
  const std::string text = errors.empty() ? fallback : joined(errors);
  PyErr_SetString(type, text.c_str());
  throw py::error_already_set();
}

std::string typeNameOf(py::handle object) {
  return py::str(py::type::handle_of(object).attr("__name__")).cast<std::string>();
}

// What the arguments of a call were, by type only: "(list, list, quiet=bool)".
std::string argumentTypes(const py::args& args, const py::kwargs& kwargs) {
  std::string text;
  for (const py::handle a : args) text += (text.empty() ? "" : ", ") + typeNameOf(a);
  for (const auto& [key, value] : kwargs)
    text += (text.empty() ? "" : ", ") + py::str(key).cast<std::string>() + "=" + typeNameOf(value);
  return "(" + text + ")";
}

// The last overload of each function: arguments that fit no parameter list raise a
// TypeError naming their types, where pybind11's own message would print every argument
// (for an array, all of it).
auto refusedMethod(const char* signature) {
  return [signature](py::handle, const py::args& args, const py::kwargs& kwargs) {
    throw py::type_error(std::string(signature) + " does not take the arguments " +
                         argumentTypes(args, kwargs));
  };
}
auto refusedStatic(const char* signature) {
  return [signature](const py::args& args, const py::kwargs& kwargs) {
    throw py::type_error(std::string(signature) + " does not take the arguments " +
                         argumentTypes(args, kwargs));
  };
}

// A Session with the arrays a Python user sees.
class PyMesh {
public:
  static std::unique_ptr<PyMesh> read(const py::object& path, bool quiet) {
    auto mesh = std::make_unique<PyMesh>();
    const std::string name = pathText(path);
    auto [result, errors] = runCore(
        quiet, [&] { return mesh->session.open(name); }, "read mesh file " + name);
    if (result != 0) raise(PyExc_OSError, errors, "Error reading from mesh file " + name);
    return mesh;
  }

  // V and F as anything numpy.asarray makes numbers of (lists, any integer or floating
  // type, read-only or strided arrays), each converted at most once; F may hold floats
  // with whole values. Refusals name the problem, never the data.
  static std::unique_ptr<PyMesh> fromArrays(const py::object& V, const py::object& F, bool quiet) {
    const py::array v = numericArray(V, "V");
    const py::array f = numericArray(F, "F");
    // Copies only where the layout or the type requires one.
    auto positions = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(v);
    if (!positions) throw py::error_already_set();
    const auto indices = vertexIndices(f, positions.shape(0));

    MeshArrays arrays;
    arrays.positions = positions.data();
    arrays.nVertices = static_cast<size_t>(positions.shape(0));
    arrays.triangles = indices.data();
    arrays.nTriangles = static_cast<size_t>(indices.shape(0));
    auto mesh = std::make_unique<PyMesh>();
    auto [result, errors] = runCore(
        quiet, [&] { return mesh->session.open(arrays); },
        "build a mesh of " + std::to_string(arrays.nTriangles) + " triangles");
    if (result != 0) raise(PyExc_ValueError, errors, "the arrays do not form a mesh");
    return mesh;
  }

  void write(const py::object& path, bool quiet) {
    const std::string name = pathText(path);
    const std::string refused = meshWriteFormatOf(name).problem;
    if (!refused.empty()) throw py::value_error("cannot write " + name + ": " + refused);
    auto [result, errors] = runCore(
        quiet, [&] { return session.write(name); }, "write mesh file " + name, &session);
    if (result != 0) raise(PyExc_OSError, errors, "Error writing to mesh file " + name);
  }

  py::array_t<double> vertices() {
    py::array_t<double> out({vertexCount(), py::ssize_t(3)});
    double* p = out.mutable_data();
    runCore(true, [&] {
      for (const Vertex& v : session.mesh.vertices) {
        *p++ = v.position.x;
        *p++ = v.position.y;
        *p++ = v.position.z;
      }
      return 0;
    });
    return out;
  }

  py::array_t<std::int64_t> faces() {
    py::array_t<std::int64_t> out({faceCount(), py::ssize_t(3)});
    std::int64_t* p = out.mutable_data();
    runCore(true, [&] {
      const Vertex* first = session.mesh.vertices.data();
      forEachCorner([&](HalfEdgeCIter h) { *p++ = h->vertex - first; });
      return 0;
    });
    return out;
  }

  py::array_t<double> field() {
    py::array_t<double> out({vertexCount(), py::ssize_t(3)});
    double* p = out.mutable_data();
    runCore(true, [&] {
      for (const Vertex& v : session.mesh.vertices) {
        const Vector d = fieldVector(session.operators(), session.lineField(), v, 0.);
        *p++ = d.x;
        *p++ = d.y;
        *p++ = d.z;
      }
      return 0;
    });
    return out;
  }

  void smoothestField(bool quiet, const py::object& align, const py::object& weightObject,
                      const py::object& features) {
    if (align.is_none() && features.is_none()) {
      runCore(
          quiet,
          [&] {
            session.computeSmoothestField();
            return 0;
          },
          "compute the smoothest field", &session);
      return;
    }
    if (!PyNumber_Check(weightObject.ptr()) || PyBool_Check(weightObject.ptr()))
      throw py::type_error("weight must be a number, not " + typeName(weightObject));
    const double weight = py::float_(weightObject).cast<double>();
    const std::string weightProblem = alignmentWeightProblem(weight);
    if (!weightProblem.empty()) throw py::value_error(weightProblem + ".");
    double angle = 0.;
    if (!features.is_none()) {
      if (!PyNumber_Check(features.ptr()) || PyBool_Check(features.ptr()))
        throw py::type_error("features must be an angle in degrees, not " + typeName(features));
      angle = py::float_(features).cast<double>();
      const std::string problem = featureAngleProblem(angle);
      if (!problem.empty()) throw py::value_error(problem + ".");
    }
    std::vector<int> faces;
    std::vector<Vector> directions;
    if (!align.is_none()) alignmentEntries(align, faces, directions);
    auto [result, errors] = runCore(
        quiet,
        [&] {
          std::vector<AlignmentConstraint> constraints;
          const std::string problem =
              projectAlignment(session.mesh, faces, directions, constraints);
          if (!problem.empty()) {
            reportRefusal("align.directions", problem + ".");
            return 1;
          }
          if (!features.is_none()) {
            const std::vector<AlignmentConstraint> sharp = featureConstraints(session.mesh, angle);
            constraints.insert(constraints.end(), sharp.begin(), sharp.end());
          }
          return session.computeAlignedField(constraints, weight);
        },
        "compute the aligned field", &session);
    if (result != 0) raise(PyExc_ValueError, errors, "the alignment was refused");
  }

  // `align`: a mapping {face: (x, y, z)} or the arrays (faces, k x 3 directions).
  static void alignmentEntries(const py::object& align, std::vector<int>& faces,
                               std::vector<Vector>& directions) {
    auto add = [&](py::handle face, const py::array& rows, py::ssize_t row) {
      const auto d = rows.cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
      faces.push_back(faceNumber(face));
      directions.push_back(Vector(d.at(row, 0), d.at(row, 1), d.at(row, 2)));
    };
    if (py::isinstance<py::tuple>(align) && py::len(align) == 2 &&
        !py::isinstance<py::dict>(align)) {
      const py::tuple pair = align.cast<py::tuple>();
      const py::array rows = numericArray(pair[1], "the directions");
      const py::list keys = py::list(pair[0]);
      if (py::ssize_t(py::len(keys)) != rows.shape(0))
        throw py::value_error(
            "align needs as many directions as faces: " + std::to_string(py::len(keys)) +
            " faces, " + std::to_string(rows.shape(0)) + " directions");
      for (py::ssize_t k = 0; k < rows.shape(0); k++) add(keys[k], rows, k);
      return;
    }
    if (!py::isinstance<py::dict>(align))
      throw py::type_error("align must be a mapping {face: (x, y, z)} or a pair (faces, "
                           "directions), not " +
                           typeName(align));
    for (auto [key, value] : align.cast<py::dict>()) {
      const int face = faceNumber(key);
      py::list one;
      one.append(value);
      const py::array rows =
          numericArray(one, ("the direction of face " + std::to_string(face)).c_str());
      add(key, rows, 0);
    }
  }

  void curvatureField(bool quiet) {
    runCore(
        quiet,
        [&] {
          session.computeCurvatureField();
          return 0;
        },
        "compute the curvature-aligned field", &session);
  }

  // `singularities`: a mapping {face: index}, (face, index) pairs (anything dict() takes,
  // an (m, 2) array too), or the (faces, indices) arrays that singularities() returns.
  void trivialField(const py::object& singularities, bool quiet) {
    std::vector<std::pair<int, double>> given;
    const py::object items =
        isArrayPair(singularities)
            ? py::module_::import("builtins")
                  .attr("zip")(singularities[py::int_(0)], singularities[py::int_(1)])
            : singularities;
    for (auto [key, value] : py::dict(items)) {
      const int face = faceNumber(key);
      given.emplace_back(face, indexNumber(face, value));
    }
    auto [result, errors] = runCore(
        quiet, [&] { return session.prescribeSingularities(given); },
        "compute the field with these singularities", &session);
    if (result != 0) raise(PyExc_ValueError, errors, "the singularities were refused");
  }

  py::tuple singularities() {
    std::vector<std::pair<int, double>> found;
    runCore(true, [&] {
      found = session.singularities();
      return 0;
    });
    py::array_t<std::int64_t> faces(static_cast<py::ssize_t>(found.size()));
    py::array_t<double> indices(static_cast<py::ssize_t>(found.size()));
    for (size_t i = 0; i < found.size(); ++i) {
      faces.mutable_at(i) = found[i].first;
      indices.mutable_at(i) = found[i].second;
    }
    return py::make_tuple(faces, indices);
  }

  py::tuple stripes(const py::object& frequencyArg, const py::object& coordinatesArg,
                    const py::object& angleArg, const py::object& stripesArg, bool quiet) {
    if (!frequencyArg.is_none() && !stripesArg.is_none())
      throw py::value_error("give frequency or stripes, not both");
    const long long coordinates = wholeNumber(coordinatesArg, "coordinates");
    if (coordinates != 1 && coordinates != 2)
      throw py::value_error("coordinates must be 1 or 2, not " + std::to_string(coordinates));
    const double angle = realNumber(angleArg, "angle");
    if (!std::isfinite(angle)) throw py::value_error("angle must be finite, not " + text(angle));
    const bool perVertex = !frequencyArg.is_none() && isArrayLike(frequencyArg);
    std::vector<double> frequencyMap;
    if (perVertex) frequencyMap = vertexNumbers(frequencyArg, "frequency");
    double frequency =
        frequencyArg.is_none() || perVertex ? 130.0 : realNumber(frequencyArg, "frequency");
    if (!stripesArg.is_none()) {
      const double periods = realNumber(stripesArg, "stripes");
      if (!std::isfinite(periods) || periods <= 0.)
        throw py::value_error("stripes must be a positive number of stripe periods across the "
                              "bounding-box diagonal, not " +
                              text(periods));
      double diagonal = 0.;
      runCore(true, [&] {
        frequency = session.frequencyForStripes(periods);
        diagonal = session.boundingBoxDiagonal();
        return 0;
      });
      if (std::isnan(frequency))
        throw py::value_error("stripes needs a mesh with extent; this one has a bounding-box "
                              "diagonal of " +
                              text(diagonal));
    }

    const py::ssize_t nFaces = faceCount(), k = coordinates;
    py::array_t<double> corners({nFaces, py::ssize_t(3), k});
    py::array_t<std::int64_t> windings({nFaces, k});
    double* c = corners.mutable_data();
    std::int64_t* w = windings.mutable_data();
    // The field is read under the library's mutex: another thread may be computing one.
    std::string refused;
    const auto [result, errors] = runCore(
        quiet,
        [&] {
          if (const int status = useStripeSettings(frequency, coordinates, refused,
                                                   perVertex ? &frequencyMap : nullptr))
            return status;
          session.updateStripes(angle);
          stripesAngle = angle;
          for (const Complex& z : session.writtenCoordinates()) {
            *c++ = z.re;
            if (k == 2) *c++ = z.im;
          }
          // Exact: the frequency range keeps windings far inside an int.
          const std::vector<std::array<double, 2>>& paramIndex = session.stripes().paramIndex;
          for (const Face& f : session.mesh.faces) {
            if (f.isBoundary()) continue;
            for (py::ssize_t j = 0; j < k; ++j)
              *w++ = std::llround(paramIndex[size_t(f.index)][size_t(j)]);
          }
          if (const auto coarse = session.coarseDiagnostic("refine()")) report(*coarse);
          return 0;
        },
        "compute the stripes", &session);
    if (result == 2) throw py::value_error(refused);
    if (result != 0)
      throw py::value_error("no field yet: call smoothest_field(), curvature_field() or "
                            "trivial_field() first");
    return py::make_tuple(corners, windings);
  }

  // The level lines of the current stripes, as `l` writes them: one (points, coordinate)
  // pair per curve, a closed curve with its first point repeated at the end.
  py::list curves(bool bandEdges) {
    std::vector<StripeCurve> found;
    const char* reason = nullptr;
    StripeCurveOptions options;
    options.centres = !bandEdges;
    options.bandEdges = bandEdges;
    runCore(true, [&] {
      reason = session.unwritableReason();
      found = session.stripeCurves(options);
      return 0;
    });
    if (reason) throw py::value_error(std::string(reason) + ": call stripes() first");
    py::list out;
    for (const StripeCurve& curve : found) {
      const py::ssize_t n = static_cast<py::ssize_t>(curve.points.size()) + (curve.closed ? 1 : 0);
      py::array_t<double> points({n, py::ssize_t(3)});
      double* p = points.mutable_data();
      for (py::ssize_t i = 0; i < n; ++i) {
        const Vector& x = curve.points[static_cast<size_t>(i) % curve.points.size()].position;
        *p++ = x.x;
        *p++ = x.y;
        *p++ = x.z;
      }
      out.append(py::make_tuple(points, curve.coordinate));
    }
    return out;
  }

  // Session::writeDrawing, as lineweave-batch --svg calls it.
  void svg(const py::object& path, const py::object& view, const py::object& size,
           const py::object& lineWidthArg, const py::object& paper, const py::object& margin,
           bool bandEdges, bool quiet) {
    const std::string name = pathText(path);
    ViewerState state = viewOf(view);
    if (!size.is_none()) std::tie(state.width, state.height) = pixelSize(size);
    const double lineWidth = realNumber(lineWidthArg, "line_width");
    if (!std::isfinite(lineWidth) || lineWidth <= 0.)
      throw py::value_error("line_width must be a positive number, not " + text(lineWidth));
    DrawingPage page;
    if (!paper.is_none()) {
      const std::string problem = parsePaperSize(py::str(paper).cast<std::string>(), page);
      if (!problem.empty()) throw py::value_error(problem);
    }
    if (!margin.is_none()) {
      if (paper.is_none()) throw py::value_error("margin needs paper");
      page.margin = realNumber(margin, "margin");
      if (!std::isfinite(page.margin) || page.margin < 0.)
        throw py::value_error("margin must be a number of millimetres, 0 or more, not " +
                              text(page.margin));
    }
    StripeCurveOptions options;
    options.bandEdges = bandEdges;
    auto [result, errors] =
        runCore(quiet, [&] { return session.writeDrawing(name, state, options, lineWidth, page); });
    if (result != 0) raise(PyExc_OSError, errors, "Error writing to drawing file " + name);
  }

  // The off-screen picture of lineweave-batch --render (renderPng), from the renderer
  // beside this module, loaded at the first call.
  void render(const py::object& path, const py::object& view, const py::object& size, bool markers,
              bool quiet) {
    const std::string name = pathText(path);
    const ViewerState state = viewOf(view);
    int width = state.width, height = state.height;
    if (!size.is_none()) std::tie(width, height) = pixelSize(size);
    const RenderFunction draw = renderer();
    const std::string resources = resourceDir();
    auto [result, errors] = runCore(quiet, [&] {
      if (const char* reason = session.unwritableReason()) {
        reportRefusal("render.nothing-to-write",
                      "Error writing to picture file " + name + ": " + reason +
                          ", so nothing was written",
                      "");
        return 1;
      }
      return draw(session, state, width, height, resources, name, markers);
    });
    if (result != 0) raise(PyExc_OSError, errors, "Error writing to picture file " + name);
  }

  // Pickling: the mesh (positions and triangles as `vertices` and `faces` give them), the
  // settings, the field's values as computed (bit for bit) with what the field kind needs,
  // and whether stripes were computed and with which angle; not the stripes themselves,
  // which are recomputed from those when the state is loaded (a stripe pass depends only
  // on the field and the settings, so they come out bit for bit the same).
  py::dict getState() {
    py::dict state;
    state["version"] = 1;
    state["vertices"] = vertices();
    state["faces"] = faces();
    const py::ssize_t nV = vertexCount();
    py::array_t<std::complex<double>> field(nV), previous(nV);
    py::array_t<double> indices(static_cast<py::ssize_t>(session.mesh.faces.size()));
    double frequency = 0., converge = 0., startAngle = 0.;
    std::vector<double> map;
    unsigned coordinates = 1;
    int kind = 0;
    bool solved = false;
    IterationReport report;
    runCore(true, [&] {
      const Mesh& mesh = session.mesh;
      const LineField& lines = session.lineField();
      for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Complex& z = lines.direction[i];
        const Complex& p = lines.previous[i];
        field.mutable_at(i) = {z.re, z.im};
        previous.mutable_at(i) = {p.re, p.im};
      }
      for (size_t i = 0; i < mesh.faces.size(); ++i)
        indices.mutable_at(i) = lines.singularityIndex[i];
      frequency = session.frequency();
      map = session.stripeSettings().vertexFrequency;
      coordinates = session.coordinates();
      converge = session.eigenIteration().tolerance;
      startAngle = session.fieldStartAngle();
      kind = static_cast<int>(session.field());
      solved = session.solved();
      report = lines.iteration;
      return 0;
    });
    state["frequency"] = frequency;
    state["coordinates"] = coordinates;
    state["converge"] = converge;
    state["field_kind"] = kind;
    state["field"] = field;
    state["previous_field"] = previous;
    state["singularity_indices"] = indices;
    state["field_start_angle"] = startAngle;
    state["field_iteration"] = py::make_tuple(report.steps, report.residual, report.converged);
    state["stripes_angle"] = solved ? py::object(py::float_(stripesAngle)) : py::none();
    state["frequency_map"] =
        map.empty()
            ? py::object(py::none())
            : py::object(py::array_t<double>(static_cast<py::ssize_t>(map.size()), map.data()));
    return state;
  }

  static std::unique_ptr<PyMesh> fromState(const py::dict& state) {
    if (!state.contains("version") || state["version"].cast<int>() != 1)
      throw py::value_error("not a saved lineweave.Mesh of this version");
    auto mesh = std::make_unique<PyMesh>();
    const auto V =
        py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(state["vertices"]);
    const auto F = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(
        state["faces"]);
    const auto field =
        py::array_t<std::complex<double>, py::array::c_style>::ensure(state["field"]);
    const auto previous =
        py::array_t<std::complex<double>, py::array::c_style>::ensure(state["previous_field"]);
    const auto indices =
        py::array_t<double, py::array::c_style>::ensure(state["singularity_indices"]);
    if (!V || !F || !field || !previous || !indices) throw py::error_already_set();
    const int kind = state["field_kind"].cast<int>();
    const py::tuple report = state["field_iteration"].cast<py::tuple>();
    const py::object angle = state["stripes_angle"];
    MeshArrays arrays;
    arrays.positions = V.data();
    arrays.nVertices = static_cast<size_t>(V.shape(0));
    arrays.triangles = F.data();
    arrays.nTriangles = static_cast<size_t>(F.shape(0));
    const double frequency = state["frequency"].cast<double>();
    const unsigned coordinates = state["coordinates"].cast<unsigned>();
    const double converge = state["converge"].cast<double>();
    const double startAngle = state["field_start_angle"].cast<double>();
    IterationReport fieldReport;
    fieldReport.steps = report[0].cast<int>();
    fieldReport.residual = report[1].cast<double>();
    fieldReport.converged = report[2].cast<bool>();
    const double stripesAngle = angle.is_none() ? 0. : angle.cast<double>();
    std::vector<double> map;
    if (state.contains("frequency_map") && !state["frequency_map"].is_none()) {
      const auto m = py::array_t<double, py::array::c_style>::ensure(state["frequency_map"]);
      if (!m || m.ndim() != 1) throw py::value_error("the saved mesh does not fit together");
      map.assign(m.data(), m.data() + m.shape(0));
    }
    Session& session = mesh->session;
    // The warnings of the arrays were given when the mesh was first made.
    auto [result, errors] = runCore(
        true,
        [&] {
          if (session.open(arrays) != 0) return 1;
          Mesh& m = session.mesh;
          if (static_cast<size_t>(field.shape(0)) != m.vertices.size() ||
              static_cast<size_t>(previous.shape(0)) != m.vertices.size() ||
              static_cast<size_t>(indices.shape(0)) != m.faces.size() ||
              kind < static_cast<int>(Session::Field::None) ||
              kind > static_cast<int>(Session::Field::Aligned))
            return 2;
          LineField lines = zeroField(m, session.fieldDegree());
          for (size_t i = 0; i < m.vertices.size(); ++i) {
            lines.direction[i] = Complex(field.at(i).real(), field.at(i).imag());
            lines.previous[i] = Complex(previous.at(i).real(), previous.at(i).imag());
          }
          for (size_t i = 0; i < m.faces.size(); ++i) lines.singularityIndex[i] = indices.at(i);
          lines.iteration = fieldReport;
          // The frequency as the session held it, even a default that this mesh's range
          // refuses (stripes() then refuses it as it did before saving): a fresh session
          // holds the default already.
          if (!(frequency > 0.) || !session.setConvergence(converge)) return 2;
          if (frequency != session.frequency() && !session.setFrequency(frequency)) return 2;
          if (!map.empty() && !session.setFrequencyMap(std::move(map)).empty()) return 2;
          session.setCoordinates(coordinates);
          session.adoptField(static_cast<Session::Field>(kind), std::move(lines), startAngle);
          if (kind != 0 && !angle.is_none()) session.updateStripes(stripesAngle);
          return 0;
        },
        "load a saved mesh", &session, false);
    if (result == 2) throw py::value_error("the saved mesh does not fit together");
    if (result != 0) raise(PyExc_ValueError, errors, "the saved mesh does not form a mesh");
    mesh->stripesAngle = stripesAngle;
    return mesh;
  }

  // Inside runCore: the frequency and coordinate count of the next stripe pass. 1 without
  // a field, 2 for a frequency out of the mesh's range (`refused` says why), else 0.
  // With `perVertex` its values are the vertices' frequencies (Session::setFrequencyMap).
  int useStripeSettings(double frequency, int coordinates, std::string& refused,
                        std::vector<double>* perVertex = nullptr) {
    if (session.field() == Session::Field::None) return 1;
    if (perVertex) {
      refused = session.setFrequencyMap(std::move(*perVertex));
      if (!refused.empty()) {
        refused = "frequency: " + refused;
        return 2;
      }
      session.setCoordinates(static_cast<unsigned>(coordinates));
      return 0;
    }
    refused = session.frequencyProblem(frequency);
    if (!refused.empty()) return 2;
    session.setFrequency(frequency);
    session.setCoordinates(static_cast<unsigned>(coordinates));
    return 0;
  }

  // Session::refine at the given stripe settings, with the field kind computed last.
  py::dict refine(double frequency, int coordinates, long long budget, bool quiet) {
    if (coordinates != 1 && coordinates != 2)
      throw py::value_error("coordinates must be 1 or 2, not " + std::to_string(coordinates));
    if (budget < 0)
      throw py::value_error("budget must be 0 or a face count, not " + std::to_string(budget));
    Session::RefineReport report;
    std::string summary, refused;
    const auto [result, errors] = runCore(
        quiet,
        [&] {
          if (const int status = useStripeSettings(frequency, coordinates, refused)) return status;
          // Refinement stays off for the later calls, also after an interrupt.
          struct Refining {
            Session& s;
            Refining(Session& session, size_t faces) : s(session) { s.setRefinement(true, faces); }
            ~Refining() { s.setRefinement(false); }
          } refining(session, static_cast<size_t>(budget));
          report = session.refine();
          summary = session.refinementSummary();
          return 0;
        },
        "refine the mesh", &session);
    if (result == 2) throw py::value_error(refused);
    if (result != 0)
      throw py::value_error("no field yet: call smoothest_field() or curvature_field() first");
    py::dict out;
    out["faces_before"] = report.facesBefore;
    out["faces_after"] = report.facesAfter;
    out["rounds"] = report.rounds;
    out["resolved"] = report.resolved;
    out["budget_reached"] = report.budgetReached;
    out["seconds"] = report.seconds;
    out["summary"] = summary;
    return out;
  }

  // StripeResolution of the current mesh and stripes.
  py::dict resolution() {
    StripeResolution r;
    runCore(true, [&] {
      r = session.resolution();
      return 0;
    });
    py::dict out;
    out["edges_per_period"] = r.edgesPerPeriod;
    out["edges_per_period_at_zeros"] = r.coreEdgesPerPeriod;
    out["median_step"] = r.medianStep;
    out["coarse_share"] = r.coarseShare;
    out["zero_faces"] = r.zeroFaces;
    out["too_coarse"] = r.tooCoarse();
    out["summary"] = describeResolution(r);
    return out;
  }

  double converge() const { return session.eigenIteration().tolerance; }
  void setConverge(const py::object& value) {
    const double tolerance = realNumber(value, "converge");
    const auto [result, errors] =
        runCore(true, [&] { return session.setConvergence(tolerance) ? 0 : 1; });
    if (result != 0)
      throw py::value_error("converge must be 0 or a tolerance between 0 and 1, not " +
                            text(tolerance));
  }

  py::dict iterations() {
    IterationReport field, stripes;
    runCore(true, [&] {
      field = session.lineField().iteration;
      stripes = session.stripes().iteration;
      return 0;
    });
    // Python objects are made here, with the interpreter's lock held again.
    auto entry = [](const IterationReport& r) {
      py::dict d;
      d["steps"] = r.steps;
      d["residual"] = r.residual;
      d["converged"] = r.converged;
      return d;
    };
    py::dict out;
    out["field"] = entry(field);
    out["stripes"] = entry(stripes);
    return out;
  }

  // The batch tool's processing (space key: field and stripes) on this mesh, timed inside
  // the library: the floor that bench/bench_python.py compares the Python calls with.
  double processSeconds(int coordinates) {
    double seconds = 0.;
    runCore(
        true,
        [&] {
          const auto start = std::chrono::steady_clock::now();
          session.setCoordinates(static_cast<unsigned>(coordinates));
          session.processSmoothest();
          seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          return 0;
        },
        "compute the smoothest field and its stripes", &session);
    return seconds;
  }

  std::string repr() {
    return "<lineweave.Mesh with " + std::to_string(vertexCount()) + " vertices and " +
           std::to_string(faceCount()) + " faces>";
  }

  Session session;
  double stripesAngle = 0.; // of the last stripes() call

private:
  using RenderFunction = int (*)(const Session&, const ViewerState&, int, int, const std::string&,
                                 const std::string&, bool);

  // The renderer beside this module (lineweave_render.so, built with the OpenGL code):
  // loaded at the first picture, so that importing the module loads no OpenGL library.
  static RenderFunction renderer() {
    static RenderFunction loaded = nullptr;
    if (loaded) return loaded;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&PyMesh::renderer), &self) == 0 || !self.dli_fname)
      throw std::runtime_error("cannot find where the lineweave module lies");
    const std::filesystem::path plugin =
        std::filesystem::path(self.dli_fname).parent_path() / LW_RENDER_PLUGIN;
    void* handle = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      throw py::import_error("pictures need the off-screen renderer " + plugin.string() +
                             ", which cannot be loaded: " + (why ? why : "unknown reason"));
    }
    loaded = reinterpret_cast<RenderFunction>(dlsym(handle, "lineweaveRenderPng"));
    if (!loaded) throw py::import_error(plugin.string() + " is not the lineweave renderer");
    return loaded;
  }
  // The shaders the pictures are drawn with: lineweave_data/shaders/ beside the module
  // (where pip installs them) or shaders/ there, else those of the source tree it was
  // built from (as lineweave-batch finds them).
  static std::string resourceDir() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&PyMesh::renderer), &self) != 0 && self.dli_fname) {
      const std::filesystem::path beside = std::filesystem::path(self.dli_fname).parent_path();
      for (const std::filesystem::path& folder : {beside / "lineweave_data", beside})
        if (std::filesystem::exists(folder / "shaders" / "stripe.glsl"))
          return folder.string() + "/";
    }
    return LW_RESOURCE_DIR "/";
  }

  // The view of svg() and render(): a viewer state file, clamped as the window clamps it,
  // or a fresh viewer's.
  ViewerState viewOf(const py::object& view) {
    ViewerState state;
    if (!view.is_none()) {
      const std::string name = pathText(view);
      auto [result, errors] = runCore(true, [&] { return readViewerState(name, state); });
      if (result != 0) raise(PyExc_OSError, errors, "Error reading view state file " + name);
    }
    clampViewerState(state);
    return state;
  }
  static std::pair<int, int> pixelSize(const py::object& size) {
    const std::string wrong = "size must be (width, height) in pixels, 1 to " +
                              std::to_string(ViewerState::maxWindowSize) + " each";
    if (!py::isinstance<py::sequence>(size) || py::isinstance<py::str>(size) || py::len(size) != 2)
      throw py::value_error(wrong);
    const py::sequence pair = size.cast<py::sequence>();
    long long w = 0, h = 0;
    try {
      w = wholeNumber(pair[0], "width");
      h = wholeNumber(pair[1], "height");
    } catch (py::type_error&) {
      throw py::value_error(wrong);
    }
    if (w < 1 || h < 1 || w > ViewerState::maxWindowSize || h > ViewerState::maxWindowSize)
      throw py::value_error(wrong + ", not (" + std::to_string(w) + ", " + std::to_string(h) + ")");
    return {static_cast<int>(w), static_cast<int>(h)};
  }

  // os.fsdecode(path): a str, bytes or os.PathLike (TypeError without the value otherwise).
  static std::string pathText(const py::object& path) {
    return py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
  }
  static double realNumber(py::handle value, const char* name) {
    const double x = PyFloat_AsDouble(value.ptr());
    if (x == -1. && PyErr_Occurred()) {
      PyErr_Clear();
      throw py::type_error(std::string(name) + " must be a number, not " + typeName(value));
    }
    return x;
  }
  // A sequence or an array of one or more dimensions rather than a single number.
  static bool isArrayLike(const py::object& value) {
    if (py::isinstance<py::array>(value)) return value.cast<py::array>().ndim() > 0;
    return !py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value) &&
           PySequence_Check(value.ptr());
  }
  // The values of a one-dimensional array-like of integers or reals as doubles, one per
  // vertex; the refusals name what is wrong without repeating the data.
  std::vector<double> vertexNumbers(const py::object& value, const char* name) {
    const std::string what(name);
    py::array a;
    try {
      a = py::array::ensure(value);
    } catch (const py::error_already_set&) {
      a = py::array();
    }
    if (!a) {
      PyErr_Clear();
      throw py::type_error(what + " must be a number or an array of one number per vertex, not " +
                           typeName(value));
    }
    const char kind = a.dtype().kind();
    if (kind != 'i' && kind != 'u' && kind != 'f')
      throw py::type_error(what + " must hold integers or real numbers, not values of dtype " +
                           std::string(py::str(a.dtype())));
    if (a.ndim() != 1)
      throw py::value_error(what + " must be one-dimensional (one number per vertex), not " +
                            std::to_string(a.ndim()) + "-dimensional");
    const auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    if (!d) throw py::error_already_set();
    const size_t n = static_cast<size_t>(d.shape(0));
    if (n != static_cast<size_t>(vertexCount()))
      throw py::value_error(what +
                            " must hold one number per vertex: " + std::to_string(vertexCount()) +
                            " for this mesh, not " + std::to_string(n));
    return std::vector<double>(d.data(), d.data() + n);
  }
  static long long wholeNumber(py::handle value, const char* name) {
    auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number) {
      PyErr_Clear();
      throw py::type_error(std::string(name) + " must be an integer, not " + typeName(value));
    }
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0)
      return overflow > 0 ? std::numeric_limits<long long>::max()
                          : std::numeric_limits<long long>::min();
    return x;
  }
  // What singularities() returns: a tuple of two one-dimensional arrays of one length.
  static bool isArrayPair(const py::object& object) {
    if (!py::isinstance<py::tuple>(object) || py::len(object) != 2) return false;
    const py::tuple pair = object.cast<py::tuple>();
    if (!py::isinstance<py::array>(pair[0]) || !py::isinstance<py::array>(pair[1])) return false;
    const py::array a = pair[0].cast<py::array>(), b = pair[1].cast<py::array>();
    return a.ndim() == 1 && b.ndim() == 1 && a.shape(0) == b.shape(0);
  }

  // numpy.asarray(object) as an (n, 3) array of real numbers, or ValueError with the
  // problem (its shape, its kind of values), never with the values themselves.
  static py::array numericArray(const py::object& object, const char* name) {
    const std::string what = name;
    py::object numpy = py::module_::import("numpy");
    py::array a;
    try {
      a = numpy.attr("asarray")(object);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
      const std::string reason = py::str(e.value()).cast<std::string>();
      if (reason.find("inhomogeneous") != std::string::npos)
        throw py::value_error(what + " must be an array of shape (n, 3), but its rows are not "
                                     "all of one length");
      throw py::value_error(what + " cannot be made into an array (" + typeName(object) +
                            "): " + shortened(reason));
    }
    checkShape(a, name);
    switch (a.dtype().kind()) {
    case 'f':
    case 'i':
    case 'u':
      return a;
    case 'b':
      throw py::value_error(what + " must hold numbers, not booleans");
    case 'c':
      throw py::value_error(what + " must hold real numbers, not complex numbers");
    case 'U':
    case 'S':
      throw py::value_error(what + " must hold numbers, not text");
    case 'O':
      break; // Python objects: numbers if each converts to a float
    default:
      throw py::value_error(what + " must hold numbers, not " + dtypeName(a));
    }
    try {
      return a.attr("astype")("float64");
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    }
    const py::ssize_t n = a.shape(0);
    for (py::ssize_t i = 0; i < n; ++i)
      for (py::ssize_t j = 0; j < 3; ++j) {
        py::object item = a[py::make_tuple(i, j)];
        if (PyFloat_AsDouble(item.ptr()) == -1. && PyErr_Occurred()) {
          PyErr_Clear();
          throw py::value_error(what + " must hold numbers, but " + what + "[" + std::to_string(i) +
                                ", " + std::to_string(j) + "] is a " + typeName(item));
        }
      }
    throw py::value_error(what + " must hold numbers");
  }

  // F as int64 vertex indices: integers as they are, floats only with whole values.
  // Indices that no int64 holds are reported as the mesh reader reports indices out of range.
  static py::array_t<std::int64_t, py::array::c_style> vertexIndices(const py::array& f,
                                                                     py::ssize_t nVertices) {
    using Indices = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
    const auto outOfRange = [&](py::ssize_t face, const std::string& vertex) {
      return py::value_error("face " + std::to_string(face) + " refers to vertex " + vertex +
                             ", but there are " + std::to_string(nVertices) + " vertices.");
    };
    const char kind = f.dtype().kind();
    if (kind == 'u' && f.dtype().itemsize() == 8) {
      const auto u = py::array_t<std::uint64_t, py::array::c_style>::ensure(f);
      if (!u) throw py::error_already_set();
      const std::uint64_t* p = u.data();
      for (py::ssize_t i = 0; i < u.size(); ++i)
        if (p[i] > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          throw outOfRange(i / 3, std::to_string(p[i]));
    } else if (kind != 'i' && kind != 'u') {
      const auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(f);
      if (!d) throw py::error_already_set();
      const double* p = d.data();
      for (py::ssize_t i = 0; i < d.size(); ++i) {
        if (!std::isfinite(p[i]) || std::floor(p[i]) != p[i])
          throw py::value_error("F must hold whole vertex numbers, but face " +
                                std::to_string(i / 3) + " has " + text(p[i]));
        if (std::abs(p[i]) >= 9223372036854775808.) throw outOfRange(i / 3, text(p[i]));
      }
      auto converted = Indices::ensure(d);
      if (!converted) throw py::error_already_set();
      return converted;
    }
    auto converted = Indices::ensure(f);
    if (!converted) throw py::error_already_set();
    return converted;
  }
  static std::string shortened(std::string text) {
    text = text.substr(0, text.find('\n'));
    if (text.size() > 200) text = text.substr(0, 200) + "...";
    return text;
  }

  static void checkShape(const py::array& a, const char* name) {
    if (a.ndim() != 2 || a.shape(1) != 3) {
      std::string shape = "(";
      for (py::ssize_t i = 0; i < a.ndim(); ++i)
        shape += (i ? ", " : "") + std::to_string(a.shape(i));
      shape += a.ndim() == 1 ? ",)" : ")";
      throw py::value_error(std::string(name) + " must be an array of shape (n, 3), not " + shape);
    }
  }
  // A face number from any Python or NumPy integer, or a float with a whole value (as an
  // array of faces and indices holds them); one beyond int is no face of any mesh.
  static int faceNumber(py::handle key) {
    auto number = py::reinterpret_steal<py::object>(PyNumber_Index(key.ptr()));
    if (!number) {
      PyErr_Clear();
      const bool floating = PyFloat_Check(key.ptr()) ||
                            py::isinstance(key, py::module_::import("numpy").attr("floating"));
      if (!floating) throw py::type_error("face numbers must be integers, not " + typeName(key));
      const double x = PyFloat_AsDouble(key.ptr());
      if (!std::isfinite(x) || std::floor(x) != x)
        throw py::value_error("face numbers must be whole numbers, not " + text(x));
      number = py::reinterpret_steal<py::object>(PyLong_FromDouble(x));
      if (!number) throw py::error_already_set();
    }
    int overflow = 0;
    const long long face = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || face < std::numeric_limits<int>::min() ||
        face > std::numeric_limits<int>::max())
      throw py::value_error(py::str(number).cast<std::string>() + " is not a face of the mesh.");
    return static_cast<int>(face);
  }
  static double indexNumber(int face, py::handle value) {
    const double index = PyFloat_AsDouble(value.ptr());
    if (index == -1. && PyErr_Occurred()) {
      PyErr_Clear();
      throw py::type_error("the index of face " + std::to_string(face) + " must be a number, not " +
                           typeName(value));
    }
    return index;
  }
  static std::string typeName(py::handle object) { return typeNameOf(object); }
  static std::string dtypeName(const py::array& a) {
    return py::str(a.dtype()).cast<std::string>();
  }
  static std::string text(double x) { return py::repr(py::float_(x)).cast<std::string>(); }

  py::ssize_t vertexCount() const { return static_cast<py::ssize_t>(session.mesh.vertices.size()); }
  py::ssize_t faceCount() const {
    py::ssize_t n = 0;
    for (const Face& f : session.mesh.faces) n += !f.isBoundary();
    return n;
  }
  // The corners of every real face in face order, from the face's first vertex.
  template <class F>
  void forEachCorner(F&& f) const {
    for (const Face& face : session.mesh.faces) {
      if (face.isBoundary()) continue;
      HalfEdgeCIter h = face.he->next;
      for (int k = 0; k < 3; ++k, h = h->next) f(h);
    }
  }
};

// Every array in and out is a NumPy array: without NumPy the module would import and then
// fail at the first array with pybind11's own message. Say it at import instead: a C++
// exception from the module's initialisation becomes an ImportError with its text alone.
void requireNumpy() {
  try {
    py::module_::import("numpy");
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    const std::string python = py::str(py::module_::import("sys").attr("executable"));
    const std::string reason = py::str(e.value());
    throw std::runtime_error("lineweave needs NumPy, which " + python + " cannot import (" +
                             reason +
                             "): use an interpreter that has it, such as Debian's "
                             "/usr/bin/python3 with python3-numpy, or a virtual environment "
                             "made from it with --system-site-packages");
  }
}

} // namespace

PYBIND11_MODULE(lineweave, m) {
  m.doc() = "Stripe patterns on triangle meshes: line fields and their stripe coordinates, "
            "with NumPy arrays in and out.";
  requireNumpy();
  m.attr("__version__") = LINEWEAVE_VERSION;
  configureSolverThreads();

  warningClass = PyErr_NewExceptionWithDoc(
      "lineweave.LineweaveWarning",
      "A warning of the mesh reader or of a computation (for example an isolated vertex).",
      PyExc_UserWarning, nullptr);
  if (!warningClass) throw py::error_already_set();
  m.attr("LineweaveWarning") = py::handle(warningClass);

  py::class_<PyMesh>(m, "Mesh", R"doc(
A triangle mesh with a line field and stripe coordinates.

Make one with Mesh.read(path) or Mesh.from_arrays(V, F); compute a field with
smoothest_field(), curvature_field() or trivial_field({face: index}); then
stripes(frequency, coordinates, angle). write(path) stores the OBJ file that the
viewer's `w` key writes. Progress lines ("Computing ...") go to sys.stdout unless
quiet=True; the library's warnings are LineweaveWarning warnings. Ctrl-C stops a
computation (on the main thread) at its next iteration step with KeyboardInterrupt;
running out of memory raises MemoryError; either way the mesh stays as it was before
the call (refine() keeps the faces it had split).
)doc")
      .def_static("read", &PyMesh::read, py::arg("path"), py::kw_only(), py::arg("quiet") = false,
                  "Reads a mesh file as the viewer does (OBJ; PLY, OFF, STL) (OSError with the "
                  "reader's message if refused).")
      .def_static("read", refusedStatic("Mesh.read(path, *, quiet=False)"))
      .def_static("from_arrays", &PyMesh::fromArrays, py::arg("V"), py::arg("F"), py::kw_only(),
                  py::arg("quiet") = false,
                  "Builds a mesh from V (#V x 3 positions) and F (#F x 3 vertex indices, from "
                  "0): anything numpy.asarray makes numbers of (lists, any integer or floating "
                  "type, F also as floats with whole values, read-only or strided arrays), "
                  "converted once. ValueError with the reason for what cannot be a mesh.")
      .def_static("from_arrays", refusedStatic("Mesh.from_arrays(V, F, *, quiet=False)"))
      .def_property_readonly("vertices", &PyMesh::vertices, "#V x 3 float64 positions (a copy).")
      .def_property_readonly("faces", &PyMesh::faces,
                             "#F x 3 int64 vertex indices of the triangles, in the order of F or "
                             "of the file (repeated triangles dropped).")
      .def_property_readonly("field", &PyMesh::field,
                             "#V x 3 float64 tangent vectors of the line field, as the viewer "
                             "draws them (zero before a field is computed).")
      .def("smoothest_field", &PyMesh::smoothestField, py::kw_only(), py::arg("quiet") = false,
           py::arg("align") = py::none(), py::arg("weight") = py::float_(1.0),
           py::arg("features") = py::none(),
           "The globally smoothest line field (the viewer's space key, without the stripes). "
           "align: faces with a direction each that the field's lines (as `field` gives them, "
           "the direction the stripes run in) are pulled towards, a mapping {face: (x, y, z)} "
           "or a pair (face indices, k x 3 directions); the directions are projected into "
           "the faces' planes (sign does not matter). features: an angle in degrees; the "
           "edges whose dihedral angle exceeds it pull their two faces along them. weight: "
           "how strongly (0: the plain smoothest field bit for bit; large: the directions "
           "are kept; scale-free). ValueError for a zero, non-finite or normal direction, a "
           "face not of the mesh, a negative or non-finite weight, an angle outside [0, 180).")
      .def("smoothest_field",
           refusedMethod("smoothest_field(*, quiet=False, align=None, weight=1.0, features=None)"))
      .def("curvature_field", &PyMesh::curvatureField, py::kw_only(), py::arg("quiet") = false,
           "The line field aligned with the principal curvature directions (the viewer's `c`).")
      .def("curvature_field", refusedMethod("curvature_field(*, quiet=False)"))
      .def("trivial_field", &PyMesh::trivialField, py::arg("singularities"), py::kw_only(),
           py::arg("quiet") = false,
           "A trivial-connection field with exactly the given singularities: a mapping from "
           "face index to index in turns (+-0.5), e.g. {12: 0.5, 873: -0.5}, (face, index) "
           "pairs, or the (faces, indices) arrays that singularities() returns. Faces are "
           "integers or floats with whole values. ValueError for a face the mesh does not "
           "have, an index that is not a multiple of 1/2, or one beyond +-1/2 (a triangle "
           "holds at most half a turn of a line field), TypeError for keys that are not "
           "numbers or values that are not numbers. Indices that do not add up to what "
           "Poincare-Hopf requires warn with their sum and the sum they need, and the field "
           "gets singularities elsewhere; a warning says when the field's singularities "
           "differ from the given ones.")
      .def("trivial_field", refusedMethod("trivial_field(singularities, *, quiet=False)"))
      .def("singularities", &PyMesh::singularities,
           "The current field's singular faces and their indices: (int64 face indices, float64 "
           "indices in turns); empty before any field is computed. trivial_field takes it "
           "as it is.")
      .def("singularities", refusedMethod("singularities()"))
      .def("stripes", &PyMesh::stripes, py::arg("frequency") = py::none(),
           py::arg("coordinates") = 1, py::arg("angle") = 0.0, py::kw_only(),
           py::arg("stripes") = py::none(), py::arg("quiet") = false,
           "Computes the stripes of the current field with its lines turned by angle radians, "
           "at `frequency` (130 by default; an array of one positive frequency per vertex "
           "varies the spacing, each edge taking the mean of its ends) or with `stripes` "
           "periods across the mesh's "
           "bounding-box diagonal (lineweave-batch --stripes: frequency 2 pi stripes / "
           "diagonal). Returns (corners, windings): #F x 3 x k per-corner stripe coordinates "
           "in radians (period 2 pi, the values write() stores as vt = coordinate / 2 pi + "
           "0.5) and the #F x k int64 winding numbers, k = coordinates. ValueError for a "
           "frequency that is not greater than 0 or whose product with the longest edge "
           "exceeds 2^20 radians (the message gives this mesh's range). A one-line warning "
           "on standard error when the mesh is too coarse for the frequency (see "
           "resolution()).")
      .def("stripes",
           refusedMethod(
               "stripes(frequency=None, coordinates=1, angle=0.0, *, stripes=None, quiet=False)"))
      .def("refine", &PyMesh::refine, py::kw_only(), py::arg("frequency") = 130.0,
           py::arg("coordinates") = 1, py::arg("budget") = 0, py::arg("quiet") = false,
           "Splits the faces where the mesh is too coarse for stripes at this frequency (new "
           "vertices on the old faces), recomputes the field of the last kind computed "
           "(smoothest unless curvature) and the stripes on the refined mesh, and repeats "
           "until resolved or the face budget (0: 4x the faces) is reached; the iterations "
           "are converged. Returns faces_before, faces_after, rounds, resolved, "
           "budget_reached, seconds and summary. Call stripes() for the refined arrays. Stopped "
           "by Ctrl-C or MemoryError after a split, the mesh keeps the faces split so far: "
           "compute a field again.")
      .def("refine",
           refusedMethod("refine(*, frequency=130.0, coordinates=1, budget=0, quiet=False)"))
      .def("resolution", &PyMesh::resolution,
           "How well the mesh resolves the last stripes: edges_per_period, "
           "edges_per_period_at_zeros, median_step (radians per edge), coarse_share (edges "
           "stepping more than a third of a period), zero_faces, too_coarse, summary.")
      .def("resolution", refusedMethod("resolution()"))
      .def("curves", &PyMesh::curves, py::kw_only(), py::arg("band_edges") = false,
           "The level lines of the current stripes, what the viewer's `l` writes: a list of "
           "(points, coordinate) pairs, points a #points x 3 float64 array (a closed curve "
           "repeats its first point at the end), coordinate 0 or 1. The centre lines of the "
           "dark bands, or with band_edges=True both edges of every band instead. ValueError "
           "before stripes() has run.")
      .def("curves", refusedMethod("curves(*, band_edges=False)"))
      .def("svg", &PyMesh::svg, py::arg("path"), py::kw_only(), py::arg("view") = py::none(),
           py::arg("size") = py::none(), py::arg("line_width") = 1.0, py::arg("paper") = py::none(),
           py::arg("margin") = py::none(), py::arg("band_edges") = false, py::arg("quiet") = false,
           "Writes the line drawing of lineweave-batch --svg: the visible centre lines (and "
           "band edges) and the silhouette seen in `view` (a viewer state file; the default "
           "view otherwise), on a canvas of `size` = (width, height) pixels (the view's window "
           "size otherwise), strokes line_width pixels wide, or fitted to `paper` ('A4', "
           "'A3', 'letter' or 'WxH' in mm) with `margin` mm. OSError if it cannot be written "
           "(or before stripes() has run).")
      .def("svg", refusedMethod("svg(path, *, view=None, size=None, line_width=1.0, paper=None, "
                                "margin=None, band_edges=False, quiet=False)"))
      .def("render", &PyMesh::render, py::arg("path"), py::kw_only(), py::arg("view") = py::none(),
           py::arg("size") = py::none(), py::arg("markers") = true, py::arg("quiet") = false,
           "Writes the PNG picture of lineweave-batch --render: the surface drawn off-screen as "
           "the viewer draws it (singularity markers unless markers=False), seen in `view` "
           "(a viewer state file) at `size` = (width, height) pixels. The off-screen renderer "
           "(OpenGL) is loaded at the first call; ImportError if it cannot be. OSError if the "
           "picture cannot be written (or before stripes() has run).")
      .def("render",
           refusedMethod("render(path, *, view=None, size=None, markers=True, quiet=False)"))
      .def("write", &PyMesh::write, py::arg("path"), py::kw_only(), py::arg("quiet") = false,
           "Writes the mesh in the format its extension names: .obj (the file the viewer's "
           "`w` key writes; also a name without extension), .ply (binary, stripe "
           "coordinates as per-corner texcoord), .off or .stl (the surface only, with a "
           "LineweaveWarning once stripes were computed). ValueError for another extension, "
           "OSError if the file cannot be written.")
      .def("write", refusedMethod("write(path, *, quiet=False)"))
      .def_property("converge", &PyMesh::converge, &PyMesh::setConverge,
                    "0 (the default): the smoothest field and the stripes take 20 steps of "
                    "inverse iteration, as the viewer and lineweave-batch do; a tolerance "
                    "between 0 and 1 (e.g. 1e-6, what --converge uses) iterates from the next "
                    "computation on until the relative residual is at most that, 10000 steps "
                    "at most. ValueError for anything else.")
      .def_property_readonly("iterations", &PyMesh::iterations,
                             "What the last smoothest field and stripes iterations reached: "
                             "{'field': {'steps', 'residual', 'converged'}, 'stripes': {...}}; "
                             "field steps are 0 after a field that is not an eigenproblem.")
      .def("__repr__", &PyMesh::repr)
      .def(py::pickle([](PyMesh& mesh) { return mesh.getState(); },
                      [](const py::dict& state) { return PyMesh::fromState(state); }))
      .def("_process_seconds", &PyMesh::processSeconds, py::arg("coordinates") = 1,
           "For benchmarks: the smoothest field and its stripes computed as lineweave-batch "
           "computes them, in seconds measured inside the library.")
      .def("_process_seconds", refusedMethod("_process_seconds(coordinates=1)"));
}
