// The compiled half of the Python package tonvert (python/tonvert/): convert()
// runs the library's conversion on a bytes object with the GIL released, so
// that other threads run meanwhile (bytes cannot change under it; the
// package copies every other buffer first); save() writes a MIDI file as the
// program writes its outputs. Texts cross in UTF-8 with surrogate escapes,
// the way Python hands out file names, so any name comes back as given.
#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <sys/stat.h>

#include <cerrno>
#include <span>
#include <string>

#include "api/info.h"
#include "cli/files.h"
#include "cli/paths.h"
#include "common/limits.h"
#include "tonvert/tonvert.h"

namespace py = pybind11;

namespace {

[[noreturn]] void wrongType(const char* argument, const char* wanted, const py::handle& value) {
  throw py::type_error(std::string("convert() argument '") + argument + "' must be " + wanted +
                       ", not '" + Py_TYPE(value.ptr())->tp_name + "'");
}

void setFlag(tonvert::Options& options, bool tonvert::Options::*field, const char* keyword,
             const py::handle& value) {
  if (!PyBool_Check(value.ptr())) wrongType(keyword, "a bool", value);
  options.*field = value.ptr() == Py_True;
}

void setLoops(tonvert::Options& options, const char* keyword, const py::handle& value) {
  if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) wrongType(keyword, "an int", value);
  int overflow = 0;
  const long long count = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow != 0 || !tonvert::loopsAllowed(count)) {
    throw py::value_error(std::string("convert() argument '") + keyword + "' must be 1 to " +
                          std::to_string(tonvert::kMaxLoops) + ", not " +
                          py::str(value).cast<std::string>());
  }
  options.loops = static_cast<int>(count);
}

// The keywords of convert(), each with the option it sets.
struct Keyword {
  const char* name;
  bool tonvert::Options::*flag;  // nullptr: the loop count
};
constexpr Keyword kKeywords[] = {
    {"ignore_jumps", &tonvert::Options::ignoreJumps},
    {"extra_controllers", &tonvert::Options::extraControllers},
    {"loops", nullptr},
    {"loop_markers", &tonvert::Options::loopMarkers},
};

tonvert::Options optionsOf(const py::kwargs& keywords) {
  tonvert::Options options;
  size_t known = 0;
  for (const Keyword& keyword : kKeywords) {
    if (!keywords.contains(keyword.name)) continue;
    ++known;
    const py::handle value = keywords[keyword.name];
    if (keyword.flag) {
      setFlag(options, keyword.flag, keyword.name, value);
    } else {
      setLoops(options, keyword.name, value);
    }
  }
  if (known != keywords.size())
    throw py::type_error("convert() got an unexpected keyword argument");
  return options;
}

std::string utf8(const py::handle& value, const char* argument) {
  if (!PyUnicode_Check(value.ptr())) wrongType(argument, "a str", value);
  const py::object encoded = py::reinterpret_steal<py::object>(
      PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogateescape"));
  if (!encoded) throw py::error_already_set();
  return std::string(PyBytes_AS_STRING(encoded.ptr()),
                     static_cast<size_t>(PyBytes_GET_SIZE(encoded.ptr())));
}

py::str pythonText(const std::string& text) {
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

std::span<const uint8_t> bytesOf(const py::bytes& data) {
  return {reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(data.ptr())),
          static_cast<size_t>(PyBytes_GET_SIZE(data.ptr()))};
}

// `work` on the bytes, the name and the options of a call, checked first,
// while other Python threads run.
template <typename Work>
auto unlocked(const py::bytes& data, const py::handle& name, const py::kwargs& keywords,
              Work work) {
  const tonvert::Options options = optionsOf(keywords);
  const std::string fileName = utf8(name, "name");
  py::gil_scoped_release released;
  return work(bytesOf(data), fileName, options);
}

py::tuple convert(const py::bytes& data, const py::handle& name, const py::kwargs& keywords) {
  tonvert::Conversion result =
      unlocked(data, name, keywords, [](auto... call) { return tonvert::convert(call...); });
  py::bytes midi(reinterpret_cast<const char*>(result.midi.data()), result.midi.size());
  std::vector<uint8_t>().swap(result.midi);
  return py::make_tuple(result.converted, result.complete, midi, pythonText(result.output),
                        pythonText(result.log));
}

// The facts as the program's --json line, which the package parses: one
// schema for both.
py::str info(const py::bytes& data, const py::handle& name, const py::kwargs& keywords) {
  const std::string line = unlocked(
      data, name, keywords, [](auto... call) { return tonvert::infoJson(tonvert::info(call...)); });
  return py::str(line.data(), line.size());
}

py::str listing(const py::bytes& data) {
  std::string text;
  {
    py::gil_scoped_release unlocked;
    text = tonvert::listing(bytesOf(data));
  }
  return py::str(text.data(), text.size());
}

// (rseq, diagnostics, errors): the RSEQ file is empty when errors > 0.
py::tuple assemble(const py::bytes& text, const py::handle& name) {
  const std::string shown = utf8(name, "name");
  tonvert::Assembly assembly;
  {
    py::gil_scoped_release released;
    const std::span<const uint8_t> bytes = bytesOf(text);
    assembly = tonvert::assemble(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), shown);
  }
  py::list diagnostics;
  for (const std::string& line : assembly.diagnostics) diagnostics.append(pythonText(line));
  return py::make_tuple(
      py::bytes(reinterpret_cast<const char*>(assembly.rseq.data()), assembly.rseq.size()),
      diagnostics, assembly.errors);
}

// (imported, rseq, output, log).
py::tuple fromMidi(const py::bytes& data, const py::handle& name, bool loopCc) {
  const std::string shown = utf8(name, "name");
  tonvert::Import result;
  {
    py::gil_scoped_release released;
    result = tonvert::fromMidi(bytesOf(data), shown, {.loopCc = loopCc, .outputName = {}});
  }
  return py::make_tuple(
      result.imported,
      py::bytes(reinterpret_cast<const char*>(result.rseq.data()), result.rseq.size()),
      pythonText(result.output), pythonText(result.log));
}

// The checks of a call's options and name alone, for a path refused unread.
void check(const py::handle& name, const py::kwargs& keywords) {
  optionsOf(keywords);
  utf8(name, "name");
}

// Keeps what a file's one event prints and logs.
class LineReporter : public tonvert::Reporter {
 public:
  void print(tonvert::Event, std::string_view text) override { printed.append(text); }
  void log(std::string_view text) override { logged.append(text); }
  std::string printed, logged;
};

[[noreturn]] void raiseOsError(const py::bytes& path) {
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
  throw py::error_already_set();
}

// The file at `path` read as the program reads an input: (bytes,), or for a
// file it refuses unread (a FIFO, a device, a folder, 4 GiB or more) the
// lines it prints and logs and its --json line. OSError when the name leads
// nowhere that can be opened.
py::tuple readInput(const py::bytes& path, const py::handle& name) {
  const std::string target(PyBytes_AS_STRING(path.ptr()),
                           static_cast<size_t>(PyBytes_GET_SIZE(path.ptr())));
  const std::string fileName = utf8(name, "name");
  {
    const tonvert::UniqueFd opened(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!opened.valid()) raiseOsError(path);
  }
  tonvert::ByteBuffer data;
  struct stat identity;
  tonvert::Outcome outcome;
  {
    py::gil_scoped_release released;
    outcome = tonvert::readInputFile(target, data, identity);
  }
  if (outcome == tonvert::Outcome::kDone) {
    return py::make_tuple(py::bytes(reinterpret_cast<const char*>(data.data()), data.size()));
  }
  tonvert::InfoGatherer gatherer(fileName);
  LineReporter reporter;
  reporter.observe(&gatherer);
  reporter.startFileLog(fileName);
  reporter.logged.clear();
  reporter.report(tonvert::eventOf(outcome));
  const std::string json = tonvert::infoJson(gatherer.take());
  return py::make_tuple(py::none(), pythonText(reporter.printed), pythonText(reporter.logged),
                        py::str(json.data(), json.size()));
}

void save(const py::bytes& path, const py::bytes& midi) {
  const std::string target(PyBytes_AS_STRING(path.ptr()),
                           static_cast<size_t>(PyBytes_GET_SIZE(path.ptr())));
  // With the GIL held: the run's record of its temporaries is not shared
  // between threads.
  if (!tonvert::saveFile(target, bytesOf(midi))) raiseOsError(path);
}

}  // namespace

PYBIND11_MODULE(_tonvert, m) {
  m.attr("__version__") = tonvert::version();
  m.def("convert", &convert, py::arg("data"), py::arg("name"));
  m.def("info", &info, py::arg("data"), py::arg("name"));
  m.def("listing", &listing, py::arg("data"));
  m.def("save", &save, py::arg("path"), py::arg("midi"));
  m.def("read_input", &readInput, py::arg("path"), py::arg("name"));
  m.def("check", &check, py::arg("name"));
  m.def("assemble", &assemble, py::arg("text"), py::arg("name"));
  m.def("from_midi", &fromMidi, py::arg("data"), py::arg("name"), py::arg("loop_cc"));
}
