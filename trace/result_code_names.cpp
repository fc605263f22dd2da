/*
 * Turns a numeric error into a fixed English text by binary search over two constant tables, one
 * for bare Winsock error numbers and one for HRESULT values. Both public functions pass their
 * table and an unsigned code to one shared template, which returns the text of the exactly
 * matching row, or null when there is none, so a caller needs its own wording for unknown codes.
 * The search depends on rows standing in ascending code order, and compile-time checks stop the
 * build when that order or the expected row count is broken. Nothing changes at run time, so
 * lookups from several threads need no lock.
 */
#include "trace/result_code_names.h"

#include <algorithm>
#include <iterator>

namespace {

// One table row. Both members can be initialised at compile time, so whole tables can be
// constexpr: the checks below read them during compilation, and no start-up code has to fill them
// before the first lookup.
struct CodeText {
    // The search key, compared as a full unsigned 32-bit value. The sign matters for the order:
    // 0x80004005 must sort after 0x000401E8, whereas as a signed number it would be negative and
    // come before 0.
    uint32_t code;
    // Points to a string literal, which lives as long as the program. The lookup hands out this
    // very pointer, so a caller may keep it without copying and must not free it.
    const char* text;
};

// Keyed by the plain number, as WSAGetLastError reports it, not by an HRESULT that wraps it. Each
// text is a symbol, " = " and a description. Long descriptions are split into adjacent literals,
// which the compiler joins with nothing between them, so each piece but the last needs its
// trailing space. Gaps in the numbering are normal: 10071 is followed by 10091. Some descriptions
// occur twice, as for 10102 and 10110, so only the symbol tells those rows apart.
constexpr CodeText kWinsockErrors[] = {
    {10004, "WSAEINTR = A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, "WSAEBADF = The file handle supplied is not valid."},
    {10013,
     "WSAEACCES = An attempt was made to access a socket in a way forbidden by its access "
     "permissions."},
    {10014,
     "WSAEFAULT = The system detected an invalid pointer address in attempting to use a "
     "pointer argument in a call."},
    {10022, "WSAEINVAL = An invalid argument was supplied."},
    {10024, "WSAEMFILE = Too many open sockets."},
    {10035, "WSAEWOULDBLOCK = A non-blocking socket operation could not be completed immediately."},
    {10036, "WSAEINPROGRESS = A blocking operation is currently executing."},
    {10037,
     "WSAEALREADY = An operation was attempted on a non-blocking socket that already had an "
     "operation in progress."},
    {10038, "WSAENOTSOCK = An operation was attempted on something that is not a socket."},
    {10039, "WSAEDESTADDRREQ = A required address was omitted from an operation on a socket."},
    {10040,
     "WSAEMSGSIZE = A message sent on a datagram socket was larger than the internal message "
     "buffer or some other network limit, or the buffer used to receive a datagram into was "
     "smaller than the datagram itself."},
    {10041,
     "WSAEPROTOTYPE = A protocol was specified in the socket function call that does not "
     "support the semantics of the socket type requested."},
    {10042,
     "WSAENOPROTOOPT = An unknown, invalid, or unsupported option or level was specified in "
     "a getsockopt or setsockopt call."},
    {10043,
     "WSAEPROTONOSUPPORT = The requested protocol has not been configured into the system, "
     "or no implementation for it exists."},
    {10044,
     "WSAESOCKTNOSUPPORT = The support for the specified socket type does not exist in this "
     "address family."},
    {10045,
     "WSAEOPNOTSUPP = The attempted operation is not supported for the type of object "
     "referenced."},
    {10046,
     "WSAEPFNOSUPPORT = The protocol family has not been configured into the system or no "
     "implementation for it exists."},
    {10047, "WSAEAFNOSUPPORT = An address incompatible with the requested protocol was used."},
    {10048,
     "WSAEADDRINUSE = Only one usage of each socket address (protocol/network address/port) "
     "is normally permitted."},
    {10049, "WSAEADDRNOTAVAIL = The requested address is not valid in its context."},
    {10050, "WSAENETDOWN = A socket operation encountered a dead network."},
    {10051, "WSAENETUNREACH = A socket operation was attempted to an unreachable network."},
    {10052,
     "WSAENETRESET = The connection has been broken due to keep-alive activity detecting a "
     "failure while the operation was in progress."},
    {10053,
     "WSAECONNABORTED = An established connection was aborted by the software in your host "
     "machine."},
    {10054, "WSAECONNRESET = An existing connection was forcibly closed by the remote host."},
    {10055,
     "WSAENOBUFS = An operation on a socket could not be performed because the system lacked "
     "sufficient buffer space or because a queue was full."},
    {10056, "WSAEISCONN = A connect request was made on an already connected socket."},
    {10057,
     "WSAENOTCONN = A request to send or receive data was disallowed because the socket is "
     "not connected and (when sending on a datagram socket using a sendto call) no address "
     "was supplied."},
    {10058,
     "WSAESHUTDOWN = A request to send or receive data was disallowed because the socket had "
     "already been shut down in that direction with a previous shutdown call."},
    {10059, "WSAETOOMANYREFS = Too many references to some kernel object."},
    {10060,
     "WSAETIMEDOUT = A connection attempt failed because the connected party did not "
     "properly respond after a period of time, or established connection failed because "
     "connected host has failed to respond."},
    {10061,
     "WSAECONNREFUSED = No connection could be made because the target machine actively "
     "refused it."},
    {10062, "WSAELOOP = Cannot translate name."},
    {10063, "WSAENAMETOOLONG = Name component or name was too long."},
    {10064, "WSAEHOSTDOWN = A socket operation failed because the destination host was down."},
    {10065, "WSAEHOSTUNREACH = A socket operation was attempted to an unreachable host."},
    {10066, "WSAENOTEMPTY = Cannot remove a directory that is not empty."},
    {10067,
     "WSAEPROCLIM = A Windows Sockets implementation may have a limit on the number of "
     "applications that may use it simultaneously."},
    {10068, "WSAEUSERS = Ran out of quota."},
    {10069, "WSAEDQUOT = Ran out of disk quota."},
    {10070, "WSAESTALE = File handle reference is no longer available."},
    {10071, "WSAEREMOTE = Item is not available locally."},
    {10091,
     "WSASYSNOTREADY = WSAStartup cannot function at this time because the underlying "
     "system it uses to provide network services is currently unavailable."},
    {10092, "WSAVERNOTSUPPORTED = The Windows Sockets version requested is not supported."},
    {10093,
     "WSANOTINITIALISED = Either the application has not called WSAStartup, or WSAStartup "
     "failed."},
    {10101,
     "WSAEDISCON = Returned by WSARecv or WSARecvFrom to indicate the remote party has "
     "initiated a graceful shutdown sequence."},
    {10102, "WSAENOMORE = No more results can be returned by WSALookupServiceNext."},
    {10103,
     "WSAECANCELLED = A call to WSALookupServiceEnd was made while this call was still "
     "processing. The call has been canceled."},
    {10104, "WSAEINVALIDPROCTABLE = The procedure call table is invalid."},
    {10105, "WSAEINVALIDPROVIDER = The requested service provider is invalid."},
    {10106,
     "WSAEPROVIDERFAILEDINIT = The requested service provider could not be loaded or "
     "initialized."},
    {10107, "WSASYSCALLFAILURE = A system call that should never fail has failed."},
    {10108,
     "WSASERVICE_NOT_FOUND = No such service is known. The service cannot be found in the "
     "specified name space."},
    {10109, "WSATYPE_NOT_FOUND = The specified class was not found."},
    {10110, "WSA_E_NO_MORE = No more results can be returned by WSALookupServiceNext."},
    {10111,
     "WSA_E_CANCELLED = A call to WSALookupServiceEnd was made while this call was still "
     "processing. The call has been canceled."},
    {10112, "WSAEREFUSED = A database query failed because it was actively refused."},
    {11001, "WSAHOST_NOT_FOUND = No such host is known."},
    {11002,
     "WSATRY_AGAIN = This is usually a temporary error during hostname resolution and means "
     "that the local server did not receive a response from an authoritative server."},
    {11003, "WSANO_RECOVERY = A non-recoverable error occurred during a database lookup."},
    {11004,
     "WSANO_DATA = The requested name is valid, but no data of the requested type was "
     "found."},
    {11005, "WSA_QOS_RECEIVERS = At least one reserve has arrived."},
    {11006, "WSA_QOS_SENDERS = At least one path has arrived."},
    {11007, "WSA_QOS_NO_SENDERS = There are no senders."},
    {11008, "WSA_QOS_NO_RECEIVERS = There are no receivers."},
    {11009, "WSA_QOS_REQUEST_CONFIRMED = Reserve has been confirmed."},
    {11010, "WSA_QOS_ADMISSION_FAILURE = Error due to lack of resources."},
    {11011, "WSA_QOS_POLICY_FAILURE = Rejected for administrative reasons - bad credentials."},
    {11012, "WSA_QOS_BAD_STYLE = Unknown or conflicting style."},
    {11013,
     "WSA_QOS_BAD_OBJECT = Problem with some part of the filterspec or providerspecific "
     "buffer in general."},
    {11014, "WSA_QOS_TRAFFIC_CTRL_ERROR = Problem with some part of the flowspec."},
    {11015, "WSA_QOS_GENERIC_ERROR = General QOS error."},
    {11016,
     "WSA_QOS_ESERVICETYPE = An invalid or unrecognized service type was found in the "
     "flowspec."},
    {11017,
     "WSA_QOS_EFLOWSPEC = An invalid or inconsistent flowspec was found in the QOS "
     "structure."},
    {11018, "WSA_QOS_EPROVSPECBUF = Invalid QOS provider-specific buffer."},
    {11019, "WSA_QOS_EFILTERSTYLE = An invalid QOS filter style was used."},
    {11020, "WSA_QOS_EFILTERTYPE = An invalid QOS filter type was used."},
    {11021,
     "WSA_QOS_EFILTERCOUNT = An incorrect number of QOS FILTERSPECs were specified in the "
     "FLOWDESCRIPTOR."},
    {11022,
     "WSA_QOS_EOBJLENGTH = An object with an invalid ObjectLength field was specified in the "
     "QOS provider-specific buffer."},
    {11023,
     "WSA_QOS_EFLOWCOUNT = An incorrect number of flow descriptors was specified in the QOS "
     "structure."},
    {11024,
     "WSA_QOS_EUNKOWNPSOBJ = An unrecognized object was found in the QOS provider-specific "
     "buffer."},
    {11025,
     "WSA_QOS_EPOLICYOBJ = An invalid policy object was found in the QOS provider-specific "
     "buffer."},
    {11026,
     "WSA_QOS_EFLOWDESC = An invalid QOS flow descriptor was found in the flow descriptor "
     "list."},
    {11027,
     "WSA_QOS_EPSFLOWSPEC = An invalid or inconsistent flowspec was found in the QOS "
     "provider specific buffer."},
    {11028,
     "WSA_QOS_EPSFILTERSPEC = An invalid FILTERSPEC was found in the QOS provider-specific "
     "buffer."},
    {11029,
     "WSA_QOS_ESDMODEOBJ = An invalid shape discard mode object was found in the QOS "
     "provider specific buffer."},
    {11030,
     "WSA_QOS_ESHAPERATEOBJ = An invalid shaping rate object was found in the QOS "
     "provider-specific buffer."},
    {11031,
     "WSA_QOS_RESERVED_PETYPE = A reserved policy element was found in the QOS "
     "provider-specific buffer."},
};

// Keyed by the whole 32-bit HRESULT. The top bit marks failure, so success codes come first, and
// 0x00050055 stands far from 0x80050054 and 0x80050056 despite the similar low digits. Rows named
// HRESULT_FROM_WIN32 hold 0x80070000 plus the Win32 error: ERROR_ALREADY_EXISTS is 183, or 0xB7,
// giving 0x800700B7. Win32 errors without a row of their own have no text. Some texts are a symbol
// alone, others add " - " and a description, so a caller can't count on a description. No code
// here falls in the Winsock table's range, 10004 to 11031.
constexpr CodeText kResultCodes[] = {
    {0x00000000, "S_OK"},
    {0x00000001, "S_FALSE"},
    {0x00000002, "S_RESYNC"},
    {0x00000003, "S_SEND_EOS"},
    {0x00000004, "S_EOS_SENT"},
    {0x00000005, "S_SIZECHANGED"},
    {0x00000006, "S_FORWARD"},
    {0x00000007, "S_INCOMPLETESYNC"},
    {0x00000009, "S_EXCEPTION"},
    {0x0000000A, "S_CHANGEPINTYPE"},
    {0x0000000B, "S_OFFSETADJUSTED"},
    {0x000401E8, "MK_S_ASYNCHRONOUS - The operation will complete asynchronously."},
    {0x00040237, "VFW_S_STATE_INTERMEDIATE"},
    {0x00040268, "VFW_S_CANT_CUE"},
    {0x00050024, "QXAV_S_DVR_WAITING"},
    {0x00050048, "QXAV_S_RESPONSE_PENDING - The response has not arrived yet."},
    {0x00050055, "QXAV_S_WRONG_STATE - The object is not in the state the call expects."},
    {0x80004001, "E_NOTIMPL"},
    {0x80004002, "E_NOINTERFACE"},
    {0x80004003, "E_POINTER"},
    {0x80004004, "E_ABORT"},
    {0x80004005, "E_FAIL"},
    {0x8000FFFF, "E_UNEXPECTED"},
    {0x8001011F, "RPC_E_TIMEOUT"},
    {0x800401E3, "MK_E_UNAVAILABLE"},
    {0x80040200, "VFW_E_INVALIDMEDIATYPE"},
    {0x80040207, "VFW_E_NO_ACCEPTABLE_TYPES"},
    {0x80040208, "VFW_E_INVALID_DIRECTION"},
    {0x8004020D, "VFW_E_BUFFER_OVERFLOW"},
    {0x80040210, "VFW_E_BUFFERS_OUTSTANDING"},
    {0x80040211, "VFW_E_NOT_COMMITTED"},
    {0x80040223, "VFW_E_STATE_CHANGED"},
    {0x80040224, "VFW_E_NOT_STOPPED"},
    {0x80040227, "VFW_E_WRONG_STATE"},
    {0x8004022A, "VFW_E_TYPE_NOT_ACCEPTED"},
    {0x8004022B, "VFW_E_SAMPLE_REJECTED"},
    {0x8004022C, "VFW_E_SAMPLE_REJECTED_EOS"},
    {0x8004022E, "VFW_E_TIMEOUT"},
    {0x80040248, "VFW_E_INVALID_MEDIA_TYPE"},
    {0x80050013, "QXAV_E_INVALID_DATA"},
    {0x80050014, "QXAV_E_INVALID_HEADER"},
    {0x80050015, "QXAV_E_DISABLED"},
    {0x80050016, "QXAV_E_INVALID_VERSION"},
    {0x80050017, "QXAV_E_STILLIMAGE_LOCKED"},
    {0x80050020, "QXAV_E_DVR_DISCARDED_DATA - The recorder discarded data."},
    {0x80050021, "QXAV_E_DVR_NO_RECORDINGS - The recorder holds no recordings."},
    {0x80050022, "QXAV_E_DVR_CORRUPT_STUB_FILE - The recording's stub file is corrupt."},
    {0x80050023, "QXAV_E_DVR_STOPPED - The recorder is stopped."},
    {0x80050025, "QXAV_E_DVR_CHANGING_ATTRIBUTES - The recorder is changing its attributes."},
    {0x80050026, "QXAV_E_DVR_SUSPENDED - The recorder is suspended."},
    {0x80050027, "QXAV_E_DVR_RECORDINGINUSE - The recording is in use."},
    {0x80050030, "QXAV_E_RTSP_PARSING_STREAM - The RTSP stream could not be parsed."},
    {0x80050031, "QXAV_E_RTSP_DESCRIBE_FAILED - The RTSP DESCRIBE request failed."},
    {0x80050032, "QXAV_E_RTSP_SETUP_FAILED - The RTSP SETUP request failed."},
    {0x80050033, "QXAV_E_RTSP_PLAY_FAILED - The RTSP PLAY request failed."},
    {0x80050034, "QXAV_E_RTSP_PAUSE_FAILED - The RTSP PAUSE request failed."},
    {0x80050035, "QXAV_E_RTSP_TEARDOWN_FAILED - The RTSP TEARDOWN request failed."},
    {0x80050036, "QXAV_E_RTSP_OPTIONS_FAILED - The RTSP OPTIONS request failed."},
    {0x80050037, "QXAV_E_RTSP_UNAUTHORIZED - The RTSP server refused the credentials."},
    {0x80050038, "QXAV_E_RTSP_RECONNECT - The RTSP connection must be made again."},
    {0x80050039, "QXAV_E_RTSP_URL_NOT_FOUND - The RTSP server does not know the URL."},
    {0x8005003A, "QXAV_E_RTSP_BAD_MEDIATYPE - The RTSP stream has an unsupported media type."},
    {0x8005003B, "QXAV_E_BAD_MULTICAST_ADDRESS - The multicast address is not valid."},
    {0x8005003C, "QXAV_E_BAD_URL_OPTION - An option in the URL is not valid."},
    {0x8005003D, "QXAV_E_BAD_INTERLEAVE_OPTION - The interleave option is not valid."},
    {0x8005003E, "QXAV_E_HTTP_GET_FAILED - The HTTP GET request failed."},
    {0x8005003F, "QXAV_E_SERVER_NOT_RESPONDING - The server is not responding."},
    {0x80050040, "QXAV_E_ITEM_NOT_FOUND - The item was not found."},
    {0x80050041, "QXAV_E_TOO_MANY_CONNECTIONS - There are too many connections."},
    {0x80050042, "QXAV_E_NO_MEDIA - There is no media."},
    {0x80050043, "QXAV_E_BAD_COMMAND - The command is not valid."},
    {0x80050045, "QXAV_E_FIELD_NOT_FOUND - The field was not found."},
    {0x80050046, "QXAV_E_SESSION_NOT_FOUND - The session was not found."},
    {0x80050047, "QXAV_E_OPTION_NOT_SUPPORTED - The option is not supported."},
    {0x80050049, "QXAV_E_USER_EXISTS - The user already exists."},
    {0x8005004A, "QXAV_E_AUTHENTICATION_REQUIRED - Authentication is required."},
    {0x80050050, "QXAV_E_CUDA_DEVICE_NOT_AVAILABLE - No CUDA device is available."},
    {0x80050051, "QXAV_E_SSE4_NOT_AVAILABLE - The processor does not support SSE4."},
    {0x80050052, "QXAV_E_ABORT_WAIT_RESET_SOURCE - The wait ended because the source was reset."},
    {0x80050053, "QXAV_E_ABORT_WAIT_STOP - The wait ended because of a stop."},
    {0x80050054, "QXAV_E_NO_SAMPLE_RETRY - No sample is available yet; try again."},
    {0x80050056, "QXAV_E_CUDA_OLD_VERSION - The CUDA driver is too old."},
    {0x80050057, "QXAV_E_CUDA_ERROR - A CUDA call failed."},
    {0x80050058, "QXAV_E_CUDA_TOO_MANY_CONTEXTS - There are too many CUDA contexts."},
    {0x80050059, "QXAV_E_MAX_PINS_EXCEEDED - The filter has no more pins to offer."},
    {0x8005005A, "QXAV_E_CUDA_DEVICE_CRASHED - The CUDA device has crashed."},
    {0x8005005B, "QXAV_E_CUDA_NVCUVENC_MISSING - The NVCUVENC library is missing."},
    {0x8005005C, "QXAV_E_WMVCORE_MISSING - The WMVCORE library is missing."},
    {0x8005005D, "QXAV_E_MULTIPASS_NOT_SUPPORTED - Multipass encoding is not supported."},
    {0x8005005F, "QXAV_E_DICOM_MPEG2_STREAM_INCOMPATIBLE - The MPEG-2 stream does not suit DICOM."},
    {0x80050060, "QXAV_E_SCRAMBLED_CONTENT - The content is scrambled."},
    {0x80050061, "QXAV_E_TOO_MANY_CONVERSIONS - There are too many conversions running."},
    {0x80070002, "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"},
    {0x80070005, "E_ACCESSDENIED"},
    {0x80070006, "E_HANDLE"},
    {0x8007000E, "E_OUTOFMEMORY"},
    {0x8007001D, "HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)"},
    {0x8007001E, "HRESULT_FROM_WIN32(ERROR_READ_FAULT)"},
    {0x80070020, "HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)"},
    {0x80070026, "HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)"},
    {0x80070057, "E_INVALIDARG"},
    {0x800700B7, "HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)"},
    {0x800703E6, "HRESULT_FROM_WIN32(ERROR_NOACCESS)"},
    {0xC00D0029, "NS_E_CONNECTION_FAILURE - Network connection failure."},
    {0xC00D002B, "NS_E_INVALID_REQUEST - The request is invalid in the current state."},
    {0xC00D002F, "NS_E_INVALID_DATA - The data is not valid."},
    {0xC00D003C, "NS_E_INVALID_STREAM - The stream number is not valid."},
    {0xC00D0807,
     "ASF_E_BADMEDIATYPE - An attempt was made to add a stream with an invalid media "
     "type."},
    {0xC00D151B,
     "NS_E_INVALID_PUSH_PUBLISHING_POINT - The specified push publishing point does "
     "not exist."},
    {0xC00D2EE2, "NS_E_INTERNAL_SERVER_ERROR - The server encountered an internal error."},
    {0xC00D2EE6, "NS_E_SERVER_UNAVAILABLE - The server is not available."},
    {0xC00D2EE7, "NS_E_REFUSED_BY_SERVER - The server refused the request."},
    {0xC00D2EE8, "NS_E_INCOMPATIBLE_SERVER - The server does not support the requested action."},
    {0xC00D2F0B,
     "NS_E_PUSH_CANNOTCONNECT - The connection to the server could not be made for "
     "push distribution."},
    {0xC00D2F0C, "NS_E_INCOMPATIBLE_PUSH_SERVER - The server does not support push distribution."},
    {0xC06D007E,
     "VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND) - The specified module "
     "could not be found."},
    {0xC06D007F,
     "VcppException(ERROR_SEVERITY_ERROR, ERROR_PROC_NOT_FOUND) - The specified "
     "procedure could not be found."},
    {0xFEDCBA97, "E_ABORTED_BY_THIS_FILTER"},
    {0xFEDCBA98, "E_ABORTED_BY_DOWNSTREAM_FILTER"},
};

// Tells whether a range of rows is ascending by code. It fails as soon as one row has a smaller
// code than the row before it: with 10036 placed ahead of 10035 the result is false. Two
// neighbouring rows with the same code still pass, because neither is less than the other; the
// lookup would then return the first and the second would never be seen.
constexpr bool IsInCodeOrder(const CodeText* first, const CodeText* last) {
    // Evaluating std::is_sorted at compile time needs C++20. The comparison is the same unsigned
    // less-than that the search uses, so an order accepted here is one the search can rely on; the
    // two have to change together.
    return std::is_sorted(first, last,
                          [](const CodeText& a, const CodeText& b) { return a.code < b.code; });
}
// A row lost or added by accident stops the build here. The order checks can't notice that:
// without the row for 10060, 10059 is followed by 10061, still ascending, and a lookup of 10060
// would just return null. A deliberate change to the table has to change this number as well.
static_assert(std::size(kWinsockErrors) == 89);
// The tables are counted apart, so the failing line tells which one changed, and a row moved from
// one to the other trips both checks.
static_assert(std::size(kResultCodes) == 119);
// Binary search on a table out of order doesn't fail visibly: it can step past a row that is there
// and report its code as unknown. This turns such a mistake into a build error.
static_assert(IsInCodeOrder(std::begin(kWinsockErrors), std::end(kWinsockErrors)));
// The order is by number, not by family of symbols: a new success code belongs before 0x80004001
// even if related failures stand further down, and 0xC00D0029 comes after 0x800703E6.
static_assert(IsInCodeOrder(std::begin(kResultCodes), std::end(kResultCodes)));

// Returns the text for an exact match, or null when the table has no such row. The table is taken
// as a reference to an array so that its length is deduced; a plain pointer would lose the end,
// and std::begin and std::end would not accept it. At these sizes a search takes about seven
// comparisons. It allocates nothing, so it still works while an out-of-memory result is being
// reported.
template <size_t N>
const char* Find(const CodeText (&table)[N], uint32_t code) {
    // Finds the first row whose code is not less than the wanted one: the match if there is one,
    // otherwise the place where it would be inserted. For 10054 that is its own row; for 10012,
    // which has none, it is the row for 10013; for 11032 it is one past the last row. The
    // comparison takes the row first and the bare code second, as std::lower_bound calls it.
    const auto* row = std::lower_bound(
        std::begin(table), std::end(table), code,
        [](const CodeText& entry, uint32_t wanted) { return entry.code < wanted; });
    // Both tests are needed, in this order. A code above the last row gives the end pointer, which
    // must not be read, so that is ruled out first. The equality test then rejects a mere
    // neighbour: 0x00000008 lands on the row for 0x00000009, and without the test the caller would
    // be told "S_EXCEPTION".
    return row != std::end(table) && row->code == code ? row->text : nullptr;
}

}  // namespace

// Expects the bare Winsock number, such as 10054. Zero gives null, and so does an HRESULT:
// 0x80072746 wraps 10054 but is not unwrapped here, so a caller holding one has to pass its low 16
// bits.
const char* FindWinsockErrorText(uint32_t error) { return Find(kWinsockErrors, error); }

// HRESULT is a signed 32-bit type, so E_FAIL arrives as -2147467259; the cast adds 2^32 and yields
// 0x80004005, the form the table is keyed by. Success codes keep their value and are looked up
// too, so 0 gives "S_OK" rather than null. A bare Winsock number such as 10054 finds nothing here,
// and a failure code without a row, such as 0x80001230, gives null as well.
const char* FindResultCodeText(HRESULT hr) { return Find(kResultCodes, static_cast<uint32_t>(hr)); }
