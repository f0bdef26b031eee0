#pragma once

// A result class made from one table of its fields: the read-only attributes, to_dict(),
// equality, a repr and pickling all come from the same list, so that no field can be
// left out of one of them.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

// One field of a result. Get gives the attribute's value, which to_dict() makes plain
// (nested results become dicts) and pickling keeps; Set takes such a value back into
// the result, throwing pybind11::cast_error for one it cannot take.
template <class Result>
struct TField {
    const char* Name;  // the tool's JSON key, which is also the attribute's name
    const char* Doc;   // the attribute's docstring; "" for none
    std::function<pybind11::object(const Result&)> Get;
    std::function<void(Result&, const pybind11::handle&)> Set;
    bool OmittedWhenNone = false;  // to_dict() leaves the key out while Get gives None
};

// The field of the member that `access` reaches (a generic lambda that gives the member
// of a const or a non-const result), shown as `show` gives it and set from what `take`
// makes of a value.
template <class Result, class Access, class Show, class Take>
TField<Result> AccessedField(const char* name, const char* doc, Access access, Show show, Take take)
{
    return {name, doc, [access, show](const Result& result) { return pybind11::object(show(access(result))); },
            [access, take](Result& result, const pybind11::handle& value) { access(result) = take(value); }};
}

template <class Value>
pybind11::object AsPython(const Value& value)
{
    return pybind11::cast(value);
}

template <class Value>
Value FromPython(const pybind11::handle& value)
{
    return value.cast<Value>();
}

// A value as the tool's JSON gives it: a nested result (an object with to_dict(), which
// only the results have) as its dict, a list item by item.
inline pybind11::object PlainValue(const pybind11::handle& value)
{
    if (pybind11::isinstance<pybind11::list>(value)) {
        pybind11::list plain;
        for (const pybind11::handle item : value)
            plain.append(PlainValue(item));
        return plain;
    }
    if (pybind11::hasattr(value, "to_dict"))
        return value.attr("to_dict")();
    return pybind11::reinterpret_borrow<pybind11::object>(value);
}

// A member of a record the result holds: Member("frames", &WagonResult::Wagon, &railnum::Wagon::frames).
template <class Result, class Part, class Value>
TField<Result> Member(const char* name, Part Result::*part, Value Part::*member, const char* doc = "")
{
    return AccessedField<Result>(
        name, doc, [part, member](auto& result) -> auto& { return (result.*part).*member; }, AsPython<Value>,
        FromPython<Value>);
}

// A member shown as show(member) gives it, set to take(value): a check digit as
// True/False/None.
template <class Result, class Value, class Show, class Take>
TField<Result> ShownMember(const char* name, Value Result::*member, Show show, Take take, const char* doc)
{
    return AccessedField<Result>(
        name, doc, [member](auto& result) -> auto& { return result.*member; }, show, take);
}

// A member as it is: Member("confidence", &railnum::LineRead::confidence, "The text's per-cent margin.").
template <class Result, class Value>
TField<Result> Member(const char* name, Value Result::*member, const char* doc = "")
{
    return ShownMember(name, member, AsPython<Value>, FromPython<Value>, doc);
}

template <class Result>
TField<Result> OmitWhenNone(TField<Result> field)
{
    field.OmittedWhenNone = true;
    return field;
}

// The class `name` of the fields given, in the order to_dict() gives them: to_dict(),
// equality by it, a repr naming every field, and pickling as the tuple of the fields'
// values. Every protocol pickles it as 2 and up do, a new object given the state:
// protocols 0 and 1 would otherwise build the object bare, and abort.
template <class Result>
void BindRecord(pybind11::module_& module, const char* name, const char* doc, std::vector<TField<Result>> fieldList)
{
    namespace py = pybind11;
    const auto fields = std::make_shared<const std::vector<TField<Result>>>(std::move(fieldList));
    py::class_<Result> record(module, name, doc);
    for (const TField<Result>& field : *fields)
        record.def_property_readonly(field.Name, field.Get, field.Doc);

    const auto toDict = [fields](const Result& result) {
        py::dict dict;
        for (const TField<Result>& field : *fields) {
            const py::object value = field.Get(result);
            if (!(field.OmittedWhenNone && value.is_none()))
                dict[field.Name] = PlainValue(value);
        }
        return dict;
    };
    const auto state = [fields](const Result& result) {
        py::tuple values(fields->size());
        for (std::size_t i = 0; i < fields->size(); ++i)
            values[i] = (*fields)[i].Get(result);
        return values;
    };
    // A state this module did not make is refused with a TypeError, never half taken.
    const auto restore = [fields, name](const py::tuple& values) {
        if (values.size() != fields->size())
            throw py::type_error(std::string(name) + " state: " + std::to_string(fields->size()) +
                                 " values expected, " + std::to_string(values.size()) + " given");
        Result result;
        for (std::size_t i = 0; i < fields->size(); ++i) {
            const TField<Result>& field = (*fields)[i];
            try {
                field.Set(result, values[i]);
            } catch (const py::cast_error&) {
                throw py::type_error(std::string(name) + " state: " + field.Name + " cannot be " +
                                     std::string(py::repr(values[i])));
            }
        }
        return result;
    };

    record.def("to_dict", toDict, "The result as the tool's JSON gives it: a dict of plain values.")
        .def("__eq__",
             [toDict](const Result& self, const py::object& other) {
                 return py::isinstance<Result>(other) && toDict(self).equal(toDict(other.cast<const Result&>()));
             })
        .def("__repr__",
             [toDict, name](const Result& self) {
                 std::string text = std::string(name) + "(";
                 const char* separator = "";
                 for (const auto& [key, value] : toDict(self)) {
                     text += separator + std::string(py::str(key)) + "=" + std::string(py::repr(value));
                     separator = ", ";
                 }
                 return text + ")";
             })
        .def(py::pickle(state, restore))
        .def("__reduce__", [](const py::object& self) {
            return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"), py::make_tuple(self.get_type()),
                                  self.attr("__getstate__")());
        });
}
