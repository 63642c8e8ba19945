// The Python module `lineweave`: a mesh with NumPy arrays in and out, driven through the
// same Session actions as the viewer's keys and lineweave-batch, so a computation from
// Python writes the same file as the batch tool does for the same settings.
//
// Every call into the library runs with the interpreter lock released and under one
// process-wide mutex: the library has process-wide state (the solver workspace, the C
// random generator that every computation seeds, the standard streams that are redirected
// during a call). The lock is always released before the mutex is taken, so a thread that
// waits for the mutex never holds the lock that the running call may need to print.
//
// A computation called from the main thread runs the interpreter's signal handlers between
// its iteration steps (Ctrl-C raises KeyboardInterrupt there, not only after the call), and
// one that stops half-way, interrupted or out of memory, first puts the mesh back as it was
// before the call (SessionSnapshot).
#include "MeshExport.h"
#include "MeshIO.h"
#include "OutOfMemory.h"
#include "Progress.h"
#include "Session.h"
#include "SessionSnapshot.h"
#include "SolverThreads.h"
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace Korvo;

namespace {

std::mutex coreMutex;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The library's console lines during one call, sorted as they complete: progress lines
// ("Computing ...") go straight to Python's sys.stdout unless quiet; "Error" lines are kept
// for the exception; every other line ("Warning: ...") is kept for Python's warnings.
class ConsoleLines : public std::streambuf {
public:
  explicit ConsoleLines(bool quiet) : quiet(quiet) {}

  std::vector<std::string> errors;
  std::vector<std::string> warnings;

  // A last line without its line end.
  void finish() {
    if (!line.empty()) dispatch();
  }

protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (c == '\n')
      dispatch();
    else
      line += static_cast<char>(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
    return n;
  }

private:
  void dispatch() {
    if (startsWith(line, "Computing")) {
      if (!quiet) printProgress(line);
    } else if (startsWith(line, "Error")) {
      errors.push_back(line);
    } else if (!line.empty()) {
      warnings.push_back(line);
    }
    line.clear();
  }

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
  std::string line;
};

// Points a stream at another buffer for the life of the object.
class Redirect {
public:
  Redirect(std::ostream& stream, std::streambuf* buffer)
      : stream(stream), previous(stream.rdbuf(buffer)) {}
  ~Redirect() {
    stream.flush();
    stream.rdbuf(previous);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

private:
  std::ostream& stream;
  std::streambuf* previous;
};

PyObject* warningClass = nullptr;

std::string withoutPrefix(const std::string& text, const char* prefix) {
  return startsWith(text, prefix) ? text.substr(std::char_traits<char>::length(prefix)) : text;
}

std::string joined(const std::vector<std::string>& lines, const char* prefix) {
  std::string text;
  for (const std::string& l : lines) {
    if (!text.empty()) text += '\n';
    text += withoutPrefix(l, prefix);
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

// Runs `action` on the library with the lock released and the console captured, then
// issues the warnings. Returns the action's result and the error lines. Running out of
// memory raises MemoryError, naming what the call was doing (`doing`, e.g. "compute the
// smoothest field"). With a `session`, the call is a computation on it: called from the
// main thread it stops at its next step when a signal handler raises, and the exception is
// raised from here; stopped either way, the session is first put back as it was.
template <class Action>
std::pair<int, std::vector<std::string>>
runCore(bool quiet, Action&& action, const std::string& doing = "", Session* session = nullptr) {
  if (inCall)
    throw std::runtime_error("lineweave cannot be called from a signal handler while it computes");
  ConsoleLines lines(quiet);
  SignalCheck signals;
  const bool checkSignals = session && onMainThread();
  int result = 0;
  bool interrupted = false, outOfMemoryNow = false;
  {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(coreMutex);
    CallScope scope;
    Redirect out(std::cout, &lines), err(std::cerr, &lines);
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
    std::cout.flush();
    std::cerr.flush();
    lines.finish();
  }
  if (interrupted) signals.raise();
  if (outOfMemoryNow) {
    PyErr_SetString(PyExc_MemoryError,
                    notEnoughMemory(doing, session ? realFaceCount(*session) : 0).c_str());
    throw py::error_already_set();
  }
  for (const std::string& w : lines.warnings) {
    const std::string text = withoutPrefix(withoutPrefix(w, "Warning: "), "WARNING: ");
    if (PyErr_WarnEx(warningClass, text.c_str(), 2) < 0) throw py::error_already_set();
  }
  return {result, std::move(lines.errors)};
}

[[noreturn]] void raise(PyObject* type, const std::vector<std::string>& errors,
                        const std::string& fallback) {
  const std::string text = errors.empty() ? fallback : joined(errors, "Error: ");
  PyErr_SetString(type, text.c_str());
  throw py::error_already_set();
}

// A Session with the arrays a Python user sees.
class PyMesh {
public:
  static std::unique_ptr<PyMesh> read(const std::filesystem::path& path, bool quiet) {
    auto mesh = std::make_unique<PyMesh>();
    const std::string name = path.string();
    auto [result, errors] = runCore(
        quiet, [&] { return mesh->session.open(name); }, "read mesh file " + name);
    if (result != 0) raise(PyExc_OSError, errors, "Error reading from mesh file " + name);
    return mesh;
  }

  static std::unique_ptr<PyMesh> fromArrays(const py::array& V, const py::array& F, bool quiet) {
    checkShape(V, "V");
    checkShape(F, "F");
    if (V.dtype().kind() != 'f' || V.dtype().itemsize() != 8)
      throw py::value_error("V must hold float64 values, not " + dtypeName(V));
    if (F.dtype().kind() != 'i' && F.dtype().kind() != 'u')
      throw py::value_error("F must hold integers, not " + dtypeName(F));
    // Copies only where the layout or the type requires one (strided views, int32 indices).
    auto positions = py::array_t<double, py::array::c_style>::ensure(V);
    auto triangles =
        py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(F);
    if (!positions || !triangles) throw py::error_already_set();

    MeshArrays arrays;
    arrays.positions = positions.data();
    arrays.nVertices = static_cast<size_t>(positions.shape(0));
    arrays.triangles = triangles.data();
    arrays.nTriangles = static_cast<size_t>(triangles.shape(0));
    auto mesh = std::make_unique<PyMesh>();
    auto [result, errors] = runCore(
        quiet, [&] { return mesh->session.open(arrays); },
        "build a mesh of " + std::to_string(arrays.nTriangles) + " triangles");
    if (result != 0) raise(PyExc_ValueError, errors, "the arrays do not form a mesh");
    return mesh;
  }

  void write(const std::filesystem::path& path, bool quiet) {
    const std::string name = path.string();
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
      const double n = session.mesh.fieldDegree;
      for (const Vertex& v : session.mesh.vertices) {
        const Vector d = v.fieldVector(n, 0.);
        *p++ = d.x;
        *p++ = d.y;
        *p++ = d.z;
      }
      return 0;
    });
    return out;
  }

  void smoothestField(bool quiet) {
    runCore(
        quiet,
        [&] {
          session.computeSmoothestField();
          return 0;
        },
        "compute the smoothest field", &session);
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

  // `singularities`: a dict, or anything dict() takes (another mapping, (face, index) pairs).
  void trivialField(const py::object& singularities, bool quiet) {
    std::vector<std::pair<int, double>> given;
    for (auto [key, value] : py::dict(singularities)) {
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

  py::tuple stripes(double frequency, int coordinates, double angle, bool quiet) {
    if (coordinates != 1 && coordinates != 2)
      throw py::value_error("coordinates must be 1 or 2, not " + std::to_string(coordinates));
    if (!std::isfinite(angle)) throw py::value_error("angle must be finite, not " + text(angle));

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
          if (session.field() == Session::Field::None) return 1;
          refused = session.frequencyProblem(frequency);
          if (!refused.empty()) return 2;
          session.setFrequency(frequency);
          session.setCoordinates(static_cast<unsigned>(coordinates));
          session.updateStripes(angle);
          for (const Complex& z : session.writtenCoordinates()) {
            *c++ = z.re;
            if (k == 2) *c++ = z.im;
          }
          // Exact: the frequency range keeps windings far inside an int.
          for (const Face& f : session.mesh.faces) {
            if (f.isBoundary()) continue;
            for (py::ssize_t j = 0; j < k; ++j) *w++ = std::llround(f.paramIndex[j]);
          }
          return 0;
        },
        "compute the stripes", &session);
    if (result == 2) throw py::value_error(refused);
    if (result != 0)
      throw py::value_error("no field yet: call smoothest_field(), curvature_field() or "
                            "trivial_field() first");
    return py::make_tuple(corners, windings);
  }

  double converge() const { return session.mesh.eigenIteration.tolerance; }
  void setConverge(double tolerance) {
    const auto [result, errors] =
        runCore(true, [&] { return session.setConvergence(tolerance) ? 0 : 1; });
    if (result != 0)
      throw py::value_error("converge must be 0 or a tolerance between 0 and 1, not " +
                            text(tolerance));
  }

  py::dict iterations() {
    IterationReport field, stripes;
    runCore(true, [&] {
      field = session.mesh.fieldIteration;
      stripes = session.mesh.stripeIteration;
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

private:
  static void checkShape(const py::array& a, const char* name) {
    if (a.ndim() != 2 || a.shape(1) != 3) {
      std::string shape = "(";
      for (py::ssize_t i = 0; i < a.ndim(); ++i)
        shape += (i ? ", " : "") + std::to_string(a.shape(i));
      shape += a.ndim() == 1 ? ",)" : ")";
      throw py::value_error(std::string(name) + " must be an array of shape (n, 3), not " + shape);
    }
  }
  // A face number from any Python integer (int, NumPy integers); one beyond int is no face
  // of any mesh.
  static int faceNumber(py::handle key) {
    auto number = py::reinterpret_steal<py::object>(PyNumber_Index(key.ptr()));
    if (!number) {
      PyErr_Clear();
      throw py::type_error("face numbers must be integers, not " + typeName(key));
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
  static std::string typeName(py::handle object) {
    return py::str(py::type::handle_of(object).attr("__name__")).cast<std::string>();
  }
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
the call.
)doc")
      .def_static("read", &PyMesh::read, py::arg("path"), py::kw_only(), py::arg("quiet") = false,
                  "Reads a mesh file as the viewer does (OBJ; PLY, OFF, STL) (OSError with the "
                  "reader's message if refused).")
      .def_static("from_arrays", &PyMesh::fromArrays, py::arg("V"), py::arg("F"), py::kw_only(),
                  py::arg("quiet") = false,
                  "Builds a mesh from V (#V x 3 float64 positions) and F (#F x 3 integer vertex "
                  "indices, from 0). ValueError with the reason for arrays that do not form a "
                  "mesh.")
      .def_property_readonly("vertices", &PyMesh::vertices, "#V x 3 float64 positions (a copy).")
      .def_property_readonly("faces", &PyMesh::faces,
                             "#F x 3 int64 vertex indices of the triangles, in the order of F or "
                             "of the file (repeated triangles dropped).")
      .def_property_readonly("field", &PyMesh::field,
                             "#V x 3 float64 tangent vectors of the line field, as the viewer "
                             "draws them (zero before a field is computed).")
      .def("smoothest_field", &PyMesh::smoothestField, py::kw_only(), py::arg("quiet") = false,
           "The globally smoothest line field (the viewer's space key, without the stripes).")
      .def("curvature_field", &PyMesh::curvatureField, py::kw_only(), py::arg("quiet") = false,
           "The line field aligned with the principal curvature directions (the viewer's `c`).")
      .def("trivial_field", &PyMesh::trivialField, py::arg("singularities"), py::kw_only(),
           py::arg("quiet") = false,
           "A trivial-connection field with exactly the given singularities: a mapping from "
           "face index to index in turns (+-0.5), e.g. {12: 0.5, 873: -0.5}, or (face, index) "
           "pairs. ValueError for a face the mesh does not have or an index that is not a "
           "multiple of 1/2, TypeError for keys that are not integers or values that are not "
           "numbers.")
      .def("singularities", &PyMesh::singularities,
           "The current field's singular faces and their indices: (int64 face indices, float64 "
           "indices in turns).")
      .def("stripes", &PyMesh::stripes, py::arg("frequency") = 130.0, py::arg("coordinates") = 1,
           py::arg("angle") = 0.0, py::kw_only(), py::arg("quiet") = false,
           "Computes the stripes of the current field with its lines turned by angle radians. "
           "Returns (corners, windings): #F x 3 x k per-corner stripe coordinates in radians "
           "(period 2 pi, the values write() stores as vt = coordinate / 2 pi + 0.5) and the "
           "#F x k int64 winding numbers, k = coordinates. ValueError for a frequency that is "
           "not greater than 0 or whose product with the longest edge exceeds 2^20 radians "
           "(the message gives this mesh's range).")
      .def("write", &PyMesh::write, py::arg("path"), py::kw_only(), py::arg("quiet") = false,
           "Writes the mesh in the format its extension names: .obj (the file the viewer's "
           "`w` key writes; also a name without extension), .ply (binary, stripe "
           "coordinates as per-corner texcoord), .off or .stl (the surface only, with a "
           "LineweaveWarning once stripes were computed). ValueError for another extension, "
           "OSError if the file cannot be written.")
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
      .def("_process_seconds", &PyMesh::processSeconds, py::arg("coordinates") = 1,
           "For benchmarks: the smoothest field and its stripes computed as lineweave-batch "
           "computes them, in seconds measured inside the library.");
}
