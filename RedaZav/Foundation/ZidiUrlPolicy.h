#pragma once

class QUrl;

// Which addresses may carry a key, a token or a form, or be trusted as a
// download source: https anywhere, plain http only to this machine.
namespace ZidiUrlPolicy {

// https with a host, or http to "localhost" or a loopback address.
bool isHttpsOrLoopback(const QUrl &url);

} // namespace ZidiUrlPolicy
