/*
 * Adapts a websocketpp client to plain byte callbacks. CreateConnection builds a connection whose
 * websocketpp callbacks lead to the handlers kept in State, AddSubprotocol may then extend the
 * upgrade request, and Connect sends it. Received bytes enter through Feed and come out as calls
 * to the opened, failed, message or closed handler, while outgoing requests and frames leave
 * through the write handler. Release silences the handlers, ends the stream and drops the
 * connection; a new connection and destruction both start with it.
 */
#include "websocket/QxWebSocketProtocol.h"

#include <websocketpp/client.hpp>
#include <websocketpp/config/core_client.hpp>

#include <exception>
#include <utility>

namespace {

using Client = websocketpp::client<websocketpp::config::core_client>;
using ConnectionPtr = Client::connection_ptr;
using MessagePtr = Client::message_ptr;

}  // namespace

// The handlers live here rather than in the websocketpp connection's closures, so that Release can
// silence them before it ends the stream (which makes websocketpp call them once more).
struct CQXWebSocketProtocol::State {
  Client client;
  ConnectionPtr connection;
  Handlers handlers;
  // Joins a frame's header and payload so that one write carries both: two small sends on a
  // socket with Nagle's algorithm wait for the peer's delayed acknowledgement in between.
  std::vector<char> joined;
  // Read when a connection is created, so a later change leaves the current connection's limit as
  // it was.
  size_t maxMessageSize = websocketpp::config::core_client::max_message_size;
};

CQXWebSocketProtocol::CQXWebSocketProtocol(const std::string& userAgent) : m_state(std::make_unique<State>()) {
  m_state->client.clear_access_channels(websocketpp::log::alevel::all);
  m_state->client.clear_error_channels(websocketpp::log::elevel::all);
  m_state->client.set_user_agent(userAgent);
}

CQXWebSocketProtocol::~CQXWebSocketProtocol() { Release(); }

void CQXWebSocketProtocol::SetMaxMessageSize(size_t bytes) { m_state->maxMessageSize = bytes; }

bool CQXWebSocketProtocol::CreateConnection(const std::string& url, Handlers handlers, std::string* error) {
  // Has to come before the new handlers are stored, because Release clears the handlers along with
  // the old connection.
  Release();
  try {
    websocketpp::lib::error_code code;
    ConnectionPtr connection = m_state->client.get_connection(url, code);
    if (code || !connection) {
      *error = code ? code.message() : "no connection";
      return false;
    }
    m_state->handlers = std::move(handlers);
    connection->set_max_message_size(m_state->maxMessageSize);
    // A raw pointer will do: the State keeps its address for the object's whole life, and the
    // destructor releases the connection before the State is freed.
    State* state = m_state.get();
    // The closures hold the state, never the connection: a connection holding itself would not be
    // freed.
    connection->set_open_handler([state](websocketpp::connection_hdl) {
      if (state->handlers.opened) state->handlers.opened();
    });
    // The handle is a weak pointer; the connection behind it holds the error code whose text
    // becomes the reason.
    connection->set_fail_handler([state](websocketpp::connection_hdl handle) {
      if (!state->handlers.failed) return;
      std::string reason;
      if (ConnectionPtr failed = state->client.get_con_from_hdl(handle)) reason = failed->get_ec().message();
      state->handlers.failed(reason);
    });
    connection->set_close_handler([state](websocketpp::connection_hdl) {
      if (state->handlers.closed) state->handlers.closed();
    });
    connection->set_message_handler([state](websocketpp::connection_hdl, MessagePtr message) {
      if (!state->handlers.message) return;
      const websocketpp::frame::opcode::value opcode = message->get_opcode();
      const MessageKind kind = opcode == websocketpp::frame::opcode::text     ? Text
                               : opcode == websocketpp::frame::opcode::binary ? Binary
                                                                              : Other;
      const std::string& payload = message->get_payload();
      // Copied because websocketpp exposes the payload as a const string, while the handler takes
      // over a byte vector of its own.
      state->handlers.message(kind, std::vector<uint8_t>(payload.begin(), payload.end()));
    });
    // Returning true lets websocketpp answer the ping with a pong.
    connection->set_ping_handler([](websocketpp::connection_hdl, std::string) { return true; });
    // A missing write handler counts as a failed write. After Release has cleared the handlers,
    // whatever the connection still tries to send therefore ends in a transport error instead of
    // reaching the owner.
    connection->set_write_handler([state](websocketpp::connection_hdl, const char* data, size_t size) {
      if (state->handlers.write && state->handlers.write(data, size)) return websocketpp::lib::error_code();
      return websocketpp::transport::iostream::error::make_error_code(websocketpp::transport::iostream::error::general);
    });
    // A frame comes as separate buffers. A masked 5-byte text message, for instance, is a 6-byte
    // header (mask key included) plus 5 payload bytes, and leaves here as one write of 11 bytes.
    connection->set_vector_write_handler([state](websocketpp::connection_hdl,
                                                 const std::vector<websocketpp::transport::buffer>& buffers) {
      // websocketpp hands out one write at a time, so one joining buffer serves every write.
      std::vector<char>& joined = state->joined;
      // Clearing keeps the capacity, so later frames of similar size need no new allocation.
      joined.clear();
      for (const websocketpp::transport::buffer& buffer : buffers) {
        joined.insert(joined.end(), buffer.buf, buffer.buf + buffer.len);
      }
      if (state->handlers.write && state->handlers.write(joined.data(), joined.size())) {
        return websocketpp::lib::error_code();
      }
      return websocketpp::transport::iostream::error::make_error_code(websocketpp::transport::iostream::error::general);
    });
    // Stored only once all callbacks are set, so a failure further up leaves HasConnection false.
    m_state->connection = std::move(connection);
    return true;
  } catch (const std::exception& exception) {
    *error = exception.what();
  } catch (...) {
    *error = "unknown exception";
  }
  Release();
  return false;
}

bool CQXWebSocketProtocol::AddSubprotocol(const std::string& name, std::string* error) {
  if (!m_state->connection) {
    *error = "no connection";
    return false;
  }
  try {
    websocketpp::lib::error_code code;
    m_state->connection->add_subprotocol(name, code);
    if (code) {
      *error = code.message();
      return false;
    }
    return true;
  } catch (const std::exception& exception) {
    *error = exception.what();
  } catch (...) {
    *error = "unknown exception";
  }
  return false;
}

bool CQXWebSocketProtocol::Connect(std::string* error) {
  if (!m_state->connection) {
    *error = "no connection";
    return false;
  }
  try {
    // The stream transport has nothing to wait for, so the upgrade request goes through the write
    // handler before connect returns. If that write fails, the failed handler hears of it; the
    // result here is still true.
    m_state->client.connect(m_state->connection);
    return true;
  } catch (const std::exception& exception) {
    *error = exception.what();
  } catch (...) {
    *error = "unknown exception";
  }
  return false;
}

size_t CQXWebSocketProtocol::Feed(const char* data, size_t size) {
  if (!m_state->connection) {
    return 0;
  }
  size_t taken = 0;
  try {
    while (taken < size) {
      // read_some takes no more than the pending read has room for and runs the handlers inside
      // the call. If that room is 16384 bytes, 40000 bytes go in as 16384, 16384 and 7232.
      const size_t some = m_state->connection->read_some(data + taken, size - taken);
      // Zero means that no read is pending, as after the connection has closed; without the break
      // the loop would not end.
      if (some == 0) {
        break;
      }
      taken += some;
    }
  } catch (...) {
    // A handler that threw: the bytes it was handed count as not taken.
  }
  return taken;
}

// Both calls complete the pending read with an error, which makes websocketpp run its fail or
// close callback before they return. Which one depends on whether the opening handshake had
// finished.
void CQXWebSocketProtocol::EndStream(bool failed) {
  if (!m_state->connection) {
    return;
  }
  try {
    if (failed) {
      m_state->connection->fatal_error();
    } else {
      m_state->connection->eof();
    }
  } catch (...) {
  }
}

bool CQXWebSocketProtocol::Send(bool text, const void* data, size_t size, std::string* error) {
  // Held for the send's length.
  ConnectionPtr connection = m_state->connection;
  if (!connection) {
    *error = websocketpp::error::make_error_code(websocketpp::error::bad_connection).message();
    return false;
  }
  try {
    // websocketpp queues the message and writes it during this call, unless another thread is
    // already writing, which then sends it afterwards. Success therefore means accepted, not
    // delivered.
    const websocketpp::lib::error_code code =
        connection->send(data, size, text ? websocketpp::frame::opcode::text : websocketpp::frame::opcode::binary);
    if (code) {
      *error = code.message();
      return false;
    }
    return true;
  } catch (const std::exception& exception) {
    *error = exception.what();
  } catch (...) {
    *error = "unknown exception";
  }
  return false;
}

CQXWebSocketProtocol::CloseResult CQXWebSocketProtocol::Close(uint16_t code, const std::string& reason,
                                                              std::string* error) {
  if (!m_state->connection) {
    *error = websocketpp::error::make_error_code(websocketpp::error::bad_connection).message();
    return CloseFailed;
  }
  try {
    websocketpp::lib::error_code result;
    // Only starts the handshake: the closed handler runs later, when the server's close frame
    // comes in through Feed or the stream ends.
    m_state->connection->close(code, reason, result);
    if (result) {
      *error = result.message();
      return CloseFailed;
    }
    return CloseSent;
  } catch (...) {
    // Leaves error untouched, unlike CloseFailed, so there is no text to read for this result.
    return CloseThrew;
  }
}

// An absent header, a missing connection and an exception all give an empty string, so the caller
// cannot tell them apart.
std::string CQXWebSocketProtocol::GetResponseHeader(const std::string& name) const {
  if (!m_state->connection) {
    return std::string();
  }
  try {
    return m_state->connection->get_response_header(name);
  } catch (...) {
    return std::string();
  }
}

bool CQXWebSocketProtocol::HasConnection() const { return static_cast<bool>(m_state->connection); }

void CQXWebSocketProtocol::Release() {
  if (!m_state->connection) {
    return;
  }
  m_state->handlers = Handlers();
  // EndStream does nothing without a stored connection, so the pointer may be reset only after
  // this call.
  EndStream(true);
  m_state->connection.reset();
}
