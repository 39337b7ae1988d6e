// The Python module tonvert over the library: convert() takes any bytes-like
// object and converts it with the GIL released, so that other threads run
// meanwhile. Texts cross in UTF-8 with surrogate escapes, the way Python
// hands out file names, so any name, and any byte in it, comes back as given.
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "tonvert/tonvert.h"

namespace py = pybind11;

namespace {

// The result handed to Python.
struct PyConversion {
  bool converted = false;
  bool complete = false;
  py::bytes midi;
  py::str output;
  py::str log;
};

// A contiguous view of a bytes-like object, held while the conversion reads it.
class BufferView {
 public:
  explicit BufferView(PyObject* object) {
    if (!PyObject_CheckBuffer(object)) {
      throw py::type_error(
          std::string("convert() argument 'data' must be a bytes-like object, not '") +
          Py_TYPE(object)->tp_name + "'");
    }
    if (PyObject_GetBuffer(object, &view_, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
  }
  BufferView(const BufferView&) = delete;
  BufferView& operator=(const BufferView&) = delete;
  ~BufferView() { PyBuffer_Release(&view_); }

  std::span<const uint8_t> bytes() const {
    return {static_cast<const uint8_t*>(view_.buf), static_cast<size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

[[noreturn]] void wrongType(const char* argument, const char* wanted, const py::handle& value) {
  throw py::type_error(std::string("convert() argument '") + argument + "' must be " + wanted +
                       ", not '" + Py_TYPE(value.ptr())->tp_name + "'");
}

bool flag(const py::handle& value, const char* argument) {
  if (!PyBool_Check(value.ptr())) wrongType(argument, "a bool", value);
  return value.ptr() == Py_True;
}

std::string text(const py::handle& value, const char* argument) {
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

PyConversion convert(const py::object& data, const py::object& name, const py::object& ignoreJumps,
                     const py::object& extraControllers, const py::object& loops,
                     const py::object& loopMarkers) {
  tonvert::Options options;
  options.ignoreJumps = flag(ignoreJumps, "ignore_jumps");
  options.extraControllers = flag(extraControllers, "extra_controllers");
  options.loopMarkers = flag(loopMarkers, "loop_markers");
  if (!PyLong_Check(loops.ptr()) || PyBool_Check(loops.ptr())) wrongType("loops", "an int", loops);
  const long count = PyLong_AsLong(loops.ptr());  // -1 with OverflowError set when out of range
  if (count == -1 && PyErr_Occurred()) PyErr_Clear();
  if (count < 1 || count > 100) {
    throw py::value_error("convert() argument 'loops' must be 1 to 100, not " +
                          py::str(loops).cast<std::string>());
  }
  options.loops = static_cast<int>(count);
  const std::string fileName = text(name, "name");
  const BufferView input(data.ptr());

  tonvert::Conversion result;
  {
    py::gil_scoped_release unlocked;
    result = tonvert::convert(input.bytes(), fileName, options);
  }
  PyConversion out;
  out.converted = result.converted;
  out.complete = result.complete;
  out.midi = py::bytes(reinterpret_cast<const char*>(result.midi.data()), result.midi.size());
  std::vector<uint8_t>().swap(result.midi);
  out.output = pythonText(result.output);
  out.log = pythonText(result.log);
  return out;
}

}  // namespace

PYBIND11_MODULE(tonvert, m) {
  m.doc() = "RSEQ sequence files to format-1 Standard MIDI Files, in memory.";
  m.attr("__version__") = tonvert::version();

  py::class_<PyConversion>(m, "Conversion", "What convert() returns.")
      .def_readonly("converted", &PyConversion::converted,
                    "A MIDI file was produced (False: refused, as the command line would).")
      .def_readonly("complete", &PyConversion::complete, "Converted and no track cut short.")
      .def_readonly("midi", &PyConversion::midi,
                    "The Standard MIDI File; empty when not converted.")
      .def_readonly("output", &PyConversion::output,
                    "What the command line prints for this file, after its 'NAME:' line.")
      .def_readonly("log", &PyConversion::log,
                    "What the command line logs for this file, after its 'NAME:' line.")
      .def("__repr__", [](const PyConversion& c) {
        return "<tonvert.Conversion converted=" + std::string(c.converted ? "True" : "False") +
               " complete=" + (c.complete ? "True" : "False") +
               " midi=" + std::to_string(py::len(c.midi)) + " bytes>";
      });

  m.def("convert", &convert, py::arg("data"), py::arg("name") = "-", py::kw_only(),
        py::arg("ignore_jumps") = false, py::arg("extra_controllers") = false, py::arg("loops") = 1,
        py::arg("loop_markers") = false,
        "convert(data, name='-', *, ignore_jumps=False, extra_controllers=False, loops=1, "
        "loop_markers=False)\n\n"
        "Converts the RSEQ file `data` (any bytes-like object) as `tonvert` does; `name`\n"
        "stands for the file in the messages. Returns a Conversion. Raises ValueError\n"
        "when loops is outside 1..100 and TypeError for an argument of the wrong type.");
}
