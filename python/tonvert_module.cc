// The Python module tonvert over the library: convert() takes any bytes-like
// object and converts it with the GIL released, so that other threads run
// meanwhile. Texts cross in UTF-8 with surrogate escapes, the way Python
// hands out file names, so any name, and any byte in it, comes back as given.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "common/limits.h"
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

// The keywords of convert(), each with the Options field it sets.
using Field = std::variant<bool tonvert::Options::*, int tonvert::Options::*>;
const std::pair<const char*, Field> kKeywords[] = {
    {"ignore_jumps", &tonvert::Options::ignoreJumps},
    {"extra_controllers", &tonvert::Options::extraControllers},
    {"loops", &tonvert::Options::loops},
    {"loop_markers", &tonvert::Options::loopMarkers},
};

void setOption(tonvert::Options& options, const char* keyword, Field field, py::handle value) {
  const bool isBool = PyBool_Check(value.ptr());
  if (const auto* flag = std::get_if<0>(&field)) {
    if (!isBool) wrongType(keyword, "a bool", value);
    options.** flag = value.ptr() == Py_True;
    return;
  }
  if (!PyLong_Check(value.ptr()) || isBool) wrongType(keyword, "an int", value);
  const long number = PyLong_AsLong(value.ptr());  // -1 with OverflowError set when out of range
  if (number == -1 && PyErr_Occurred()) PyErr_Clear();
  if (!tonvert::loopsAllowed(number)) {  // the one int is the loop count
    throw py::value_error(std::string("convert() argument '") + keyword +
                          "' must be 1 to 100, not " + std::string(py::str(value)));
  }
  options.*std::get<1>(field) = static_cast<int>(number);
}

// "convert(data, name='-', *, ignore_jumps=False, ...)", with the defaults of
// Options.
std::string signature() {
  const tonvert::Options defaults;
  std::string text = "convert(data, name='-', *";
  for (const auto& [keyword, field] : kKeywords) {
    text += std::string(", ") + keyword + "=";
    std::visit([&](auto member) { text += std::string(py::repr(py::cast(defaults.*member))); },
               field);
  }
  return text + ")";
}

PyConversion convert(const py::object& data, const py::object& name, const py::kwargs& keywords) {
  tonvert::Options options;
  for (const auto& [key, value] : keywords) {
    const std::string given = py::str(key);
    const auto known = std::find_if(std::begin(kKeywords), std::end(kKeywords),
                                    [&](const auto& keyword) { return given == keyword.first; });
    if (known == std::end(kKeywords)) {
      throw py::type_error("convert() got an unexpected keyword argument '" + given + "'");
    }
    setOption(options, known->first, known->second, value);
  }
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

  static const std::string doc =
      signature() +
      "\n\n"
      "Converts the RSEQ file `data` (any bytes-like object) as `tonvert` does; `name`\n"
      "stands for the file in the messages. Returns a Conversion. Raises ValueError\n"
      "when loops is outside 1..100 and TypeError for an argument of the wrong type.";
  py::options signatures;
  signatures.disable_function_signatures();  // the doc starts with the signature
  m.def("convert", &convert, py::arg("data"), py::arg("name") = "-", doc.c_str());
}
