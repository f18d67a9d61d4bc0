// SPDX-License-Identifier: MIT
// quorvin._quorvin: the Python bindings of libquorvin.
//
// One-shot calls and the Compressor and Decompressor objects, shaped as the
// standard library's bz2 and lzma ones. Inputs are taken through the buffer
// protocol and read in place; outputs are written straight into the bytes
// object that is returned. Every codec call runs with the GIL released, so
// that threads working on different data use different cores; each object
// has a lock of its own, so that threads sharing one object take turns.
// The exception classes live here too, because the codec statuses become
// them here; the package re-exports everything under `quorvin`.
#include <quorvin/api.h>
#include <quorvin/quorvin.hpp>

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace py = pybind11;

namespace {

PyObject* errorType = nullptr;
PyObject* corruptErrorType = nullptr;
PyObject* truncatedErrorType = nullptr;
PyObject* trailingDataErrorType = nullptr;

// Output grows by doubling from this size when its final size is unknown.
constexpr size_t kFirstOutputSize = 64 * 1024;
constexpr size_t kMinimumGrowth = 4096;
constexpr size_t kUnlimited = std::numeric_limits<Py_ssize_t>::max();
// The method the module's calls and objects take when none is given: the
// one whose streams carry their length and end.
constexpr quorvin_method kDefaultMethod = QUORVIN_LZARI;

quorvin::EncoderPtr newEncoder(quorvin_method method)
{
    quorvin::EncoderPtr encoder(quorvin_encoder_create(method));
    if (encoder == nullptr) throw std::bad_alloc();
    return encoder;
}

quorvin::DecoderPtr newDecoder(quorvin_method method)
{
    quorvin::DecoderPtr decoder(quorvin_decoder_create(method));
    if (decoder == nullptr) throw std::bad_alloc();
    return decoder;
}

// A read-only view of any C-contiguous buffer-protocol object, held while
// the GIL is released: the exporter cannot resize or free it meanwhile.
class InputView {
public:
    explicit InputView(const py::handle& object)
    {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    }
    InputView(const InputView&) = delete;
    InputView& operator=(const InputView&) = delete;
    ~InputView() { PyBuffer_Release(&view_); }

    const char* data() const { return static_cast<const char*>(view_.buf); }
    size_t size() const { return static_cast<size_t>(view_.len); }

private:
    Py_buffer view_{};
};

// A bytes object being filled: written in place, grown with the GIL held,
// and cut to the written length when it is taken.
class OutputBytes {
public:
    explicit OutputBytes(size_t capacity) { resize(capacity); }
    OutputBytes(const OutputBytes&) = delete;
    OutputBytes& operator=(const OutputBytes&) = delete;
    ~OutputBytes() { Py_XDECREF(bytes_); }

    char* data() { return PyBytes_AS_STRING(bytes_); }
    size_t capacity() const { return capacity_; }

    // Makes room for at least `wanted` bytes, but no more than `limit`,
    // doubling the capacity so that a long output is copied few times.
    void grow(size_t wanted, size_t limit)
    {
        size_t doubled = capacity_ < limit / 2 ? std::max(capacity_ * 2, kMinimumGrowth) : limit;
        resize(std::min(std::max(doubled, wanted), limit));
    }

    py::bytes take(size_t used)
    {
        resize(used);
        PyObject* result = bytes_;
        bytes_ = nullptr;
        return py::reinterpret_steal<py::bytes>(result);
    }

private:
    void resize(size_t capacity)
    {
        if (capacity > kUnlimited) throw std::bad_alloc();
        if (bytes_ == nullptr) {
            bytes_ = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity));
            if (bytes_ == nullptr) throw py::error_already_set();
        } else if (capacity != capacity_ && _PyBytes_Resize(&bytes_, static_cast<Py_ssize_t>(capacity)) != 0) {
            throw py::error_already_set();
        }
        capacity_ = capacity;
    }

    PyObject* bytes_ = nullptr;
    size_t capacity_ = 0;
};

// Raises a Python exception of type with message, carrying output (the
// bytes expanded before the failure) as its `output` attribute.
[[noreturn]] void raiseWithOutput(PyObject* type, const std::string& message, py::object output)
{
    py::object error = py::reinterpret_borrow<py::object>(type)(message);
    error.attr("output") = output.is_none() ? py::bytes() : output;
    PyErr_SetObject(type, error.ptr());
    throw py::error_already_set();
}

// Raises TrailingDataError for what follows the whole streams of decoder,
// with their output and, as `padding`, the length of a run of 0x00 or 0xFF
// bytes to the end of the input (0 for other trailing data), and its byte
// value as `padding_byte` (None).
[[noreturn]] void raiseTrailing(const quorvin_decoder* decoder, py::object output)
{
    uint64_t size = 0;
    const int byte = quorvin_decoder_padding(decoder, &size);
    py::object error =
        py::reinterpret_borrow<py::object>(trailingDataErrorType)(quorvin_status_string(QUORVIN_TRAILING_DATA));
    error.attr("output") = output;
    error.attr("padding") = py::int_(size);
    error.attr("padding_byte") = byte < 0 ? py::object(py::none()) : py::object(py::int_(byte));
    PyErr_SetObject(trailingDataErrorType, error.ptr());
    throw py::error_already_set();
}

// Raises TrailingDataError for size bytes of padding of value byte after
// the stream that gave output.
[[noreturn]] void raisePadding(uint64_t size, unsigned char byte, py::object output)
{
    py::object error =
        py::reinterpret_borrow<py::object>(trailingDataErrorType)(quorvin_status_string(QUORVIN_TRAILING_DATA));
    error.attr("output") = output;
    error.attr("padding") = py::int_(size);
    error.attr("padding_byte") = py::int_(byte);
    PyErr_SetObject(trailingDataErrorType, error.ptr());
    throw py::error_already_set();
}

// Raises the Python exception for a failing status: CorruptError,
// TruncatedError, TrailingDataError or Error for what the data or the
// format caused, ValueError for what the caller asked, MemoryError; the
// message is the library's.
[[noreturn]] void raiseStatus(quorvin_status status, py::object output = py::none())
{
    const char* message = quorvin_status_string(status);
    PyObject* type = errorType;
    switch (status) {
    case QUORVIN_CORRUPT:
        type = corruptErrorType;
        break;
    case QUORVIN_TRUNCATED:
        type = truncatedErrorType;
        break;
    case QUORVIN_TRAILING_DATA:
        type = trailingDataErrorType;
        break;
    case QUORVIN_LENGTH_MISMATCH:
    case QUORVIN_INVALID_ARGUMENT:
        throw py::value_error(message);
    case QUORVIN_OUT_OF_MEMORY:
        throw std::bad_alloc();
    default:
        break;
    }
    raiseWithOutput(type, message, std::move(output));
}

std::string upperCase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The methods of the library's table as a list: "'lzh', 'lzari' or 'lzw'",
// or their constants, "quorvin.LZH, ...".
std::string methodList(bool constants)
{
    std::string text;
    const size_t count = quorvin_method_count();
    for (size_t i = 0; i < count; ++i) {
        const std::string name = quorvin_method_info_at(i)->name;
        if (i != 0) text += i + 1 == count ? " or " : ", ";
        text += constants ? "quorvin." + upperCase(name) : "'" + name + "'";
    }
    return text;
}

// The method a Python argument names: a method constant (an int) or a name
// in any case.
quorvin_method toMethod(const py::handle& method)
{
    quorvin_method result = static_cast<quorvin_method>(0);
    if (py::isinstance<py::str>(method)) {
        result = quorvin_method_from_name(method.cast<std::string>().c_str());
    } else if (PyLong_Check(method.ptr())) {
        int overflow = 0;
        long value = PyLong_AsLongAndOverflow(method.ptr(), &overflow);
        for (size_t i = 0; overflow == 0 && i < quorvin_method_count(); ++i) {
            if (quorvin_method_info_at(i)->method == value) result = quorvin_method_info_at(i)->method;
        }
    } else {
        throw py::type_error("method must be a method constant (" + methodList(true) + ") or its name");
    }
    if (result == 0) {
        throw py::value_error("unknown method " + py::repr(method).cast<std::string>() + ": expected " +
                              methodList(false));
    }
    return result;
}

// The library's table of methods, a dict for each.
py::list methodTable()
{
    py::list table;
    for (size_t i = 0; i < quorvin_method_count(); ++i) {
        const quorvin_method_info& info = *quorvin_method_info_at(i);
        py::dict row;
        row["method"] = static_cast<int>(info.method);
        row["name"] = info.name;
        row["suffix"] = info.suffix;
        row["summary"] = info.summary;
        row["detects_text"] = info.detects_text;
        row["detects"] = info.detects;
        row["needs_length"] = info.needs_length != 0;
        row["threads"] = info.threads != 0;
        row["max_input"] = info.max_input;
        row["header_size"] = info.header_size;
        row["identified"] = info.identified != 0;
        row["proves_end"] = info.proves_end != 0;
        table.append(row);
    }
    return table;
}

unsigned toThreads(long threads)
{
    if (threads < 0 || threads > 4096) throw py::value_error("threads must be between 0 (one per core) and 4096");
    return static_cast<unsigned>(threads);
}

// A pledged size: a non-negative int.
uint64_t toSize(const py::handle& size)
{
    if (!PyLong_Check(size.ptr())) throw py::type_error("size must be an int or None");
    unsigned long long value = PyLong_AsUnsignedLongLong(size.ptr());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        bool negative = PyErr_ExceptionMatches(PyExc_OverflowError) &&
                        PyObject_RichCompareBool(size.ptr(), py::int_(0).ptr(), Py_LT) == 1;
        if (negative) {
            PyErr_Clear();
            throw py::value_error("size must not be negative");
        }
        throw py::error_already_set();
    }
    return value;
}

// Takes a context's lock without holding the GIL while it waits, since the
// thread that holds the lock may be waiting for the GIL.
std::unique_lock<std::mutex> lockContext(std::mutex& mutex)
{
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        py::gil_scoped_release released;
        lock.lock();
    }
    return lock;
}

// An output size to start from when the expansion's size is not known.
size_t expansionGuess(quorvin_method method, const InputView& input)
{
    if (quorvin_method_info_get(method)->header_size != 0) {
        uint64_t announced = 0;
        if (quorvin_expanded_size(method, input.data(), input.size(), &announced) != QUORVIN_OK) return 0;
        // A damaged header may announce far more than the input holds.
        return static_cast<size_t>(std::min<uint64_t>(announced, kFirstOutputSize + 64 * uint64_t{input.size()}));
    }
    return std::max(kFirstOutputSize, input.size() * 4);
}

// Decodes in into output from out.pos on, growing output up to limit
// bytes, until a call ends or fails the stream, a call takes and gives
// nothing (the library may stop at a block's end with room and input
// left, so it is called again until then), or the output holds limit
// bytes. Returns the last call's status: QUORVIN_OK in the last two cases,
// with out.pos below limit after the call that did nothing.
quorvin_status decodeGrowing(quorvin_decoder* decoder, quorvin_in_buffer& in, OutputBytes& output,
                             quorvin_out_buffer& out, size_t limit, quorvin_end_op op)
{
    for (;;) {
        if (out.pos == output.capacity()) {
            if (out.pos == limit) return QUORVIN_OK;
            output.grow(out.pos + 1, limit);
        }
        out.dst = output.data();
        out.size = output.capacity();
        const size_t inBefore = in.pos;
        const size_t outBefore = out.pos;
        quorvin_status status;
        {
            py::gil_scoped_release released;
            status = quorvin_decode(decoder, &out, &in, op);
        }
        if (status != QUORVIN_OK || (in.pos == inBefore && out.pos == outBefore)) return status;
    }
}

// The streaming compressor: bz2.BZ2Compressor's shape, with a pledged size.
class Compressor {
public:
    Compressor(const py::object& methodArgument, const py::object& size, long threads)
        : method_(toMethod(methodArgument)), encoder_(newEncoder(method_))
    {
        quorvin_status status = quorvin_encoder_set_threads(encoder_.get(), toThreads(threads));
        if (status == QUORVIN_OK && !size.is_none())
            status = quorvin_encoder_set_pledged_size(encoder_.get(), toSize(size));
        if (status != QUORVIN_OK) raiseStatus(status);
    }

    py::bytes compress(const py::object& data)
    {
        auto lock = lockContext(mutex_);
        if (flushed_) throw py::value_error("Compressor has been flushed");
        InputView input(data);
        return encode(input.data(), input.size(), QUORVIN_CONTINUE);
    }

    py::bytes flush()
    {
        auto lock = lockContext(mutex_);
        if (flushed_) throw py::value_error("Repeated call to flush()");
        flushed_ = true;
        return encode(nullptr, 0, QUORVIN_FINISH);
    }

    // Compresses the whole of data as the stream's only input.
    py::bytes compressAll(const InputView& input)
    {
        auto lock = lockContext(mutex_);
        flushed_ = true;
        return encode(input.data(), input.size(), QUORVIN_FINISH);
    }

private:
    // Feeds all of src to the encoder, growing the output until it took it
    // all (CONTINUE) or ended the stream (FINISH).
    py::bytes encode(const char* src, size_t size, quorvin_end_op op)
    {
        if (failed_ != QUORVIN_OK) raiseStatus(failed_);
        OutputBytes output(std::min(quorvin_compress_bound(method_, size), kFirstOutputSize + size));
        quorvin_in_buffer in{src, size, 0};
        quorvin_out_buffer out{nullptr, 0, 0};
        for (;;) {
            if (out.pos == output.capacity()) output.grow(out.pos + 1, kUnlimited);
            out.dst = output.data();
            out.size = output.capacity();
            size_t inBefore = in.pos;
            size_t outBefore = out.pos;
            quorvin_status status;
            {
                py::gil_scoped_release released;
                status = quorvin_encode(encoder_.get(), &out, &in, op);
            }
            if (status < 0) {
                failed_ = status;
                raiseStatus(status);
            }
            bool done = op == QUORVIN_FINISH ? status == QUORVIN_STREAM_END : in.pos == in.size && out.pos < out.size;
            if (done) return output.take(out.pos);
            if (in.pos == inBefore && out.pos == outBefore && out.pos < out.size) {
                failed_ = QUORVIN_INVALID_ARGUMENT;
                throw std::runtime_error("the encoder made no progress");
            }
        }
    }

    quorvin_method method_;
    quorvin::EncoderPtr encoder_;
    std::mutex mutex_;
    bool flushed_ = false;
    quorvin_status failed_ = QUORVIN_OK;
};

// The streaming expander: bz2.BZ2Decompressor's shape (max_length, eof,
// unused_data, needs_input), and flush() to tell that the input is over.
// The library's expanders keep a few bytes of lookahead until they are
// told so, and an LZH stream, having no end marker, ends only then.
class Decompressor {
public:
    Decompressor(const py::object& methodArgument, bool multistream)
        : method_(toMethod(methodArgument)), decoder_(newDecoder(method_)), multistream_(multistream)
    {
        quorvin_decoder_set_multistream(decoder_.get(), multistream ? 1 : 0);
    }

    py::bytes decompress(const py::object& data, Py_ssize_t maxLength)
    {
        auto lock = lockContext(mutex_);
        if (eof_) {
            PyErr_SetString(PyExc_EOFError, "End of stream already reached");
            throw py::error_already_set();
        }
        if (finishing_) throw py::value_error("the input was ended by flush(): call flush() for the rest");
        InputView input(data);
        if (pending_.empty()) return decode(input.data(), input.size(), maxLength, QUORVIN_CONTINUE);
        // Input left over from a call that reached max_length comes first.
        pending_.append(input.data(), input.size());
        std::string joined = std::move(pending_);
        pending_.clear();
        return decode(joined.data(), joined.size(), maxLength, QUORVIN_CONTINUE);
    }

    py::bytes flush(Py_ssize_t maxLength)
    {
        auto lock = lockContext(mutex_);
        if (eof_) return py::bytes();
        finishing_ = true;
        std::string rest = std::move(pending_);
        pending_.clear();
        return decode(rest.data(), rest.size(), maxLength, QUORVIN_FINISH);
    }

    bool eof() const { return eof_; }
    bool needsInput() const { return needsInput_; }
    py::bytes unusedData() const { return py::bytes(unused_); }

private:
    py::bytes decode(const char* src, size_t size, Py_ssize_t maxLength, quorvin_end_op op)
    {
        if (failed_ != QUORVIN_OK) raiseStatus(failed_);
        size_t limit = maxLength < 0 ? kUnlimited : static_cast<size_t>(maxLength);
        size_t guess = maxLength < 0 ? std::max(kFirstOutputSize, size * 4) : std::min(limit, kFirstOutputSize);
        OutputBytes output(guess);
        quorvin_in_buffer in{src, size, 0};
        quorvin_out_buffer out{nullptr, 0, 0};
        const quorvin_status status = decodeGrowing(decoder_.get(), in, output, out, limit, op);
        if (status == QUORVIN_TRAILING_DATA) {
            failed_ = status;
            const auto whole = static_cast<uint64_t>(quorvin_decoder_whole_output(decoder_.get()));
            raiseTrailing(decoder_.get(), release(output, out.pos, whole));
        }
        if (status < 0) {
            failed_ = status;
            raiseStatus(status, output.take(out.pos));
        }
        if (status == QUORVIN_STREAM_END) {
            eof_ = true;
            needsInput_ = false;
            size_t heldSize = 0;
            const void* held = quorvin_decoder_unused(decoder_.get(), &heldSize);
            unused_.assign(static_cast<const char*>(held), heldSize);
            unused_.append(src + in.pos, size - in.pos);
        } else if (out.pos == limit) {
            // More output may follow from the input left and the decoder.
            pending_.assign(src + in.pos, size - in.pos);
            needsInput_ = false;
        } else if (op == QUORVIN_FINISH) {
            // The library ends a finished stream or fails it; anything else
            // would leave the caller without an answer.
            failed_ = QUORVIN_TRUNCATED;
            raiseStatus(failed_, output.take(out.pos));
        } else if (in.pos < in.size) {
            pending_.assign(src + in.pos, size - in.pos);
            needsInput_ = false;
        } else {
            // With the input used up, only a full output may hold more back.
            needsInput_ = out.pos < out.size;
        }
        if (!multistream_) return output.take(out.pos);
        // The output of a stream after the first is held until it is whole.
        const uint64_t releasable = quorvin_decoder_stream_count(decoder_.get()) == 0 || eof_
                                        ? UINT64_MAX
                                        : quorvin_decoder_whole_output(decoder_.get());
        return release(output, out.pos, releasable);
    }

    // The held output and the count bytes of output: what lies below
    // releasable bytes of all output from the start is handed out, the
    // rest held.
    py::bytes release(OutputBytes& output, size_t count, uint64_t releasable)
    {
        held_.append(output.data(), count);
        const uint64_t upTo = std::min<uint64_t>(releasable, given_ + held_.size());
        const auto n = static_cast<size_t>(upTo > given_ ? upTo - given_ : 0);
        py::bytes result(held_.data(), n);
        held_.erase(0, n);
        given_ += n;
        return result;
    }

    quorvin_method method_;
    quorvin::DecoderPtr decoder_;
    std::mutex mutex_;
    std::string pending_;
    std::string unused_;
    bool eof_ = false;
    bool needsInput_ = true;
    bool finishing_ = false;  // flush() has ended the input
    quorvin_status failed_ = QUORVIN_OK;
    bool multistream_;
    std::string held_;    // output of a stream not yet known to be whole
    uint64_t given_ = 0;  // output handed out
};

py::bytes compress(const py::object& data, const py::object& methodArgument, long threadsArgument)
{
    quorvin_method method = toMethod(methodArgument);
    unsigned threads = toThreads(threadsArgument);
    InputView input(data);
    if (threads != 1) {
        Compressor compressor(methodArgument, py::int_(input.size()), threadsArgument);
        return compressor.compressAll(input);
    }
    size_t bound = quorvin_compress_bound(method, input.size());
    if (bound == SIZE_MAX) raiseStatus(QUORVIN_INPUT_TOO_LARGE);
    OutputBytes output(bound);
    size_t written = 0;
    quorvin_status status;
    {
        py::gil_scoped_release released;
        status = quorvin_compress(method, input.data(), input.size(), output.data(), output.capacity(), &written);
    }
    if (status < 0) raiseStatus(status);
    return output.take(written);
}

// Where the stream at the start of data ends by proof (quorvin_stream_end).
uint64_t streamEnd(const py::object& data, const py::object& methodArgument)
{
    quorvin_method method = toMethod(methodArgument);
    InputView input(data);
    uint64_t end = input.size();
    quorvin_status status;
    {
        py::gil_scoped_release released;
        status = quorvin_stream_end(method, input.data(), input.size(), &end);
    }
    if (status != QUORVIN_OK) raiseStatus(status);
    return end;
}

// The whole streams of data, one after another, as bz2.decompress reads
// them, through a decoder that reads several: a first stream that fails
// raises its own error; what follows the last whole stream and is none
// raises TrailingDataError with the whole streams' output (libquorvin's
// padding or trailing data). An LZH stream runs to the end of the input.
// maxLength, when not negative, is the most output allowed.
py::bytes decompress(const py::object& data, const py::object& methodArgument, Py_ssize_t maxLength)
{
    quorvin_method method = toMethod(methodArgument);
    InputView input(data);
    // One byte beyond maxLength tells an output of exactly maxLength bytes
    // from a longer one.
    size_t limit =
        maxLength < 0 || static_cast<size_t>(maxLength) >= kUnlimited ? kUnlimited : static_cast<size_t>(maxLength) + 1;
    OutputBytes output(std::clamp<size_t>(expansionGuess(method, input), 1, limit));
    quorvin::DecoderPtr decoder = newDecoder(method);
    quorvin_decoder_set_multistream(decoder.get(), 1);
    // A stream without an end mark (LZH) that padding follows ends by proof.
    uint64_t streamEnd = input.size();
    {
        py::gil_scoped_release released;
        if (quorvin_stream_end(method, input.data(), input.size(), &streamEnd) != QUORVIN_OK) streamEnd = input.size();
    }
    quorvin_in_buffer in{input.data(), static_cast<size_t>(streamEnd), 0};
    quorvin_out_buffer out{nullptr, 0, 0};
    quorvin_status status = decodeGrowing(decoder.get(), in, output, out, limit, QUORVIN_FINISH);
    // A finished input that the decoder neither ends nor fails.
    if (status == QUORVIN_OK && out.pos < limit) status = QUORVIN_TRUNCATED;
    if (status == QUORVIN_OK && quorvin_decoder_stream_count(decoder.get()) != 0) {
        // The limit is reached after whole streams: what passes it may come
        // of bytes that are no stream, which is trailing data. Decoding on
        // into scratch tells.
        char scratch[4096];
        while (status == QUORVIN_OK) {
            quorvin_out_buffer rest{scratch, sizeof scratch, 0};
            py::gil_scoped_release released;
            status = quorvin_decode(decoder.get(), &rest, &in, QUORVIN_FINISH);
        }
        if (status != QUORVIN_TRAILING_DATA || quorvin_decoder_whole_output(decoder.get()) >= limit)
            status = QUORVIN_OK;
    }
    const auto whole = static_cast<size_t>(quorvin_decoder_whole_output(decoder.get()));
    if (status == QUORVIN_TRAILING_DATA && whole < limit) raiseTrailing(decoder.get(), output.take(whole));
    if (status == QUORVIN_STREAM_END && streamEnd < input.size() && out.pos < limit)
        raisePadding(input.size() - streamEnd, input.data()[input.size() - 1], output.take(out.pos));
    if (out.pos >= limit || status == QUORVIN_TRAILING_DATA) {
        raiseWithOutput(errorType, "the expansion exceeds max_length=" + std::to_string(maxLength),
                        output.take(limit - 1));
    }
    if (status < 0) raiseStatus(status, output.take(out.pos));
    return output.take(out.pos);
}

// What identification found: (method name or None, evidence, text).
py::tuple identificationTuple(const quorvin_identification& found)
{
    const char* name = quorvin_method_name(found.method);
    py::object method = name == nullptr ? py::object(py::none()) : py::object(py::str(name));
    return py::make_tuple(method, static_cast<int>(found.evidence), py::str(found.text));
}

// The identification of data, a whole file.
py::tuple identify(const py::object& data)
{
    InputView input(data);
    quorvin_identification found{};
    quorvin_status status;
    {
        py::gil_scoped_release released;
        status = quorvin_identify(input.data(), input.size(), input.size(), &found);
    }
    if (status != QUORVIN_OK) raiseStatus(status);
    return identificationTuple(found);
}

int keepHit(void* opaque, const quorvin_scan_hit* hit)
{
    static_cast<std::vector<quorvin_scan_hit>*>(opaque)->push_back(*hit);
    return 0;
}

// The streams inside data, an image: a list of (offset, end, method name,
// expanded size, weak, end_min, end_max, later start, end rule name),
// scanned without the GIL.
py::list scan(const py::object& data, unsigned methods, unsigned threads, bool weak)
{
    InputView input(data);
    quorvin::ScannerPtr scanner(quorvin_scanner_create());
    if (scanner == nullptr) throw std::bad_alloc();
    for (auto [option, value] : {std::pair{QUORVIN_SCAN_METHODS, methods}, std::pair{QUORVIN_SCAN_THREADS, threads},
                                 std::pair{QUORVIN_SCAN_WEAK, unsigned{weak}}}) {
        const quorvin_status set = quorvin_scanner_set(scanner.get(), option, value);
        if (set != QUORVIN_OK) raiseStatus(set);
    }
    std::vector<quorvin_scan_hit> hits;
    quorvin_status status;
    {
        py::gil_scoped_release released;
        status = quorvin_scan(scanner.get(), input.data(), input.size(), keepHit, &hits);
    }
    if (status != QUORVIN_OK) raiseStatus(status);
    py::list found;
    for (const quorvin_scan_hit& h : hits)
        found.append(py::make_tuple(h.offset, h.end, py::str(quorvin_method_name(h.method)), h.expanded_size,
                                    (h.flags & QUORVIN_HIT_WEAK) != 0, h.end_min, h.end_max,
                                    (h.flags & QUORVIN_HIT_LATER_START) != 0,
                                    py::str(quorvin_end_rule_name(h.end_rule))));
    return found;
}

// Identification of a file given in pieces: update() with each piece until
// it returns True or the file ends, then finish().
class Identifier {
public:
    explicit Identifier(const py::object& fileSize) : identifier_(quorvin_identifier_create())
    {
        if (identifier_ == nullptr) throw std::bad_alloc();
        if (!fileSize.is_none()) check(quorvin_identifier_set_file_size(identifier_.get(), toSize(fileSize)));
    }

    bool update(const py::object& data)
    {
        auto lock = lockContext(mutex_);
        InputView input(data);
        quorvin_status status;
        {
            py::gil_scoped_release released;
            status = quorvin_identifier_update(identifier_.get(), input.data(), input.size());
        }
        check(status);
        return status == QUORVIN_STREAM_END;
    }

    py::tuple finish()
    {
        auto lock = lockContext(mutex_);
        quorvin_identification found{};
        quorvin_status status;
        {
            py::gil_scoped_release released;
            status = quorvin_identifier_finish(identifier_.get(), &found);
        }
        check(status);
        return identificationTuple(found);
    }

private:
    static void check(quorvin_status status)
    {
        if (status < 0) raiseStatus(status);
    }

    quorvin::IdentifierPtr identifier_;
    std::mutex mutex_;
};

PyObject* newException(py::module_& m, const char* name, const char* doc, PyObject* bases)
{
    std::string qualified = std::string("quorvin.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
    if (type == nullptr) throw py::error_already_set();
    m.add_object(name, py::reinterpret_borrow<py::object>(type));
    return type;
}

}  // namespace

PYBIND11_MODULE(_quorvin, m)
{
    m.doc() = "The codec layer of the quorvin package; use the package `quorvin`.";

    errorType = newException(m, "Error",
                             "A compressed stream that cannot be expanded or a source the format cannot hold.\n\n"
                             "A subclass of OSError, as bz2 and gzip raise for bad data in files. The\n"
                             "message is the library's; `output` holds the bytes expanded before the failure.",
                             PyExc_OSError);
    corruptErrorType =
        newException(m, "CorruptError", "The stream holds a code its compressor cannot have written (LZW).", errorType);
    py::tuple truncatedBases = py::make_tuple(py::handle(errorType), py::handle(PyExc_EOFError));
    truncatedErrorType = newException(m, "TruncatedError",
                                      "The stream ends before its end (LZW, LZARI). Also an EOFError, as a bz2 file\n"
                                      "that stops short raises.",
                                      truncatedBases.ptr());
    trailingDataErrorType =
        newException(m, "TrailingDataError",
                     "Bytes after the last whole stream that are no whole stream themselves, as\n"
                     "gzip.decompress raises for trailing garbage; `output` holds the expansion of\n"
                     "the whole streams before them. `padding` is the length of a run of one byte\n"
                     "value, 0x00 or 0xFF, to the end of the input (erased flash, zero fill), and\n"
                     "`padding_byte` that value; for other trailing data they are 0 and None.",
                     errorType);

    m.attr("trailing_data_message") = quorvin_status_string(QUORVIN_TRAILING_DATA);
    m.attr("DEFAULT_METHOD") = int(kDefaultMethod);

    m.def("compress", &compress, py::arg("data"), py::arg("method"), py::arg("threads") = 1);
    m.def("decompress", &decompress, py::arg("data"), py::arg("method"), py::arg("max_length") = -1);
    m.def("version", &quorvin_version, "The version of libquorvin.");
    m.def("stream_end", &streamEnd, py::arg("data"), py::arg("method"),
          "Where the stream at the start of data, a whole input, ends by proof: before padding that follows an\n"
          "LZH stream (see quorvin_stream_end); len(data) otherwise.");

    py::class_<Compressor>(m, "Compressor",
                           "Compressor(method=LZARI, size=None, *, threads=1)\n\n"
                           "Compresses data incrementally: compress() for each piece, then flush() once.\n"
                           "size pledges the total number of bytes; LZARI writes it in its header and,\n"
                           "without it, keeps the whole input until flush(). threads applies to LZH and\n"
                           "LZARI (0: one per core); the output is the same for every count.")
        .def(py::init<const py::object&, const py::object&, long>(), py::arg("method") = int(kDefaultMethod),
             py::arg("size") = py::none(), py::kw_only(), py::arg("threads") = 1)
        .def("compress", &Compressor::compress, py::arg("data"),
             "Takes a bytes-like object and returns the compressed bytes ready so far (maybe none).")
        .def("flush", &Compressor::flush,
             "Ends the stream and returns the rest of it; the compressor cannot be used afterwards.");

    py::class_<Decompressor>(m, "Decompressor",
                             "Decompressor(method=LZARI)\n\n"
                             "Expands one stream incrementally, as bz2.BZ2Decompressor does. Bytes after the\n"
                             "end of the stream are kept in unused_data; a stream that follows needs a new\n"
                             "Decompressor. With multistream=True it reads whole streams one after another\n"
                             "instead, holds back the output of each stream after the first until that\n"
                             "stream is whole, and raises TrailingDataError (with `padding`) for what follows\n"
                             "the last whole stream and is none.\n\n"
                             "An LZW or LZARI stream sets eof once all of it has been given, as in bz2.\n"
                             "An LZH stream has no end marker: its output comes as its bytes do, and only\n"
                             "flush(), an addition to bz2's interface, ends it. flush() also raises\n"
                             "TruncatedError for an LZW or LZARI stream that stopped short.")
        .def(py::init<const py::object&, bool>(), py::arg("method") = int(kDefaultMethod), py::kw_only(),
             py::arg("multistream") = false)
        .def("decompress", &Decompressor::decompress, py::arg("data"), py::arg("max_length") = -1,
             "Expands data, returning at most max_length bytes when it is not negative.\n"
             "Input that could not be used yet is kept for the next call; needs_input tells\n"
             "whether that call needs more data. Raises EOFError after the end of the stream.")
        .def("flush", &Decompressor::flush, py::arg("max_length") = -1,
             "Tells that no more input follows and returns the rest of the expansion, at most\n"
             "max_length bytes of it when that is not negative (call flush() again until eof);\n"
             "raises TruncatedError when the stream is not complete.")
        .def_property_readonly("eof", &Decompressor::eof, "True once the end of the stream has been reached.")
        .def_property_readonly("unused_data", &Decompressor::unusedData, "The bytes found after the end of the stream.")
        .def_property_readonly("needs_input", &Decompressor::needsInput,
                               "False when decompress() can give more output without more input.");

    m.def("identify", &identify, py::arg("data"),
          "The identification of data as a whole file: (method name or None, evidence, text).");
    m.def("scan", &scan, py::arg("data"), py::arg("methods") = 0u, py::arg("threads") = 1u, py::arg("weak") = false,
          "The streams inside data: a list of (offset, end, method name, expanded size, weak,\n"
          "end_min, end_max); methods is a mask of 1 << method, 0 for all.");
    py::class_<Identifier>(m, "Identifier",
                           "Identifier(file_size=None)\n\n"
                           "Identifies a file given in pieces: update() with each piece, in order, until it\n"
                           "returns True (no more can change the answer) or the file ends, then finish(),\n"
                           "which gives (method name or None, evidence, text).")
        .def(py::init<const py::object&>(), py::arg("file_size") = py::none())
        .def("update", &Identifier::update, py::arg("data"))
        .def("finish", &Identifier::finish);
    m.attr("EVIDENCE_START") = static_cast<int>(QUORVIN_EVIDENCE_START);
    m.attr("EVIDENCE_STREAM_END") = static_cast<int>(QUORVIN_EVIDENCE_STREAM_END);
    m.attr("EVIDENCE_REENCODED") = static_cast<int>(QUORVIN_EVIDENCE_REENCODED);

    m.def("methods", &methodTable, "libquorvin's table of methods: a dict of the facts of each.");
    for (size_t i = 0; i < quorvin_method_count(); ++i) {
        const quorvin_method_info& info = *quorvin_method_info_at(i);
        m.attr(upperCase(info.name).c_str()) = static_cast<int>(info.method);
    }
    m.attr("DETECTS_END") = QUORVIN_DETECTS_END;
    m.attr("DETECTS_TRUNCATION") = QUORVIN_DETECTS_TRUNCATION;
    m.attr("DETECTS_CORRUPTION") = QUORVIN_DETECTS_CORRUPTION;
}
