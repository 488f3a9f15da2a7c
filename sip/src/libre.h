// libre from C++: its headers want these, which its own build defines.
#pragma once

#ifndef HAVE_INTTYPES_H
#define HAVE_INTTYPES_H 1
#endif
#ifndef HAVE_STDBOOL_H
#define HAVE_STDBOOL_H 1
#endif
// Debian's libre is built on OpenSSL; this shows its TLS context.
#ifndef USE_OPENSSL
#define USE_OPENSSL 1
#endif

#include <re.h>
