/* Window messages between threads: a "window" is a numbered queue that any
 * thread may post to and whose owner takes messages from it in posting order.
 * The owner watches postbox_fd() in its event loop.
 *
 * Thread safety: postbox_open and postbox_post may be called from any thread.
 * postbox_take, postbox_fd and postbox_close belong to the window's owner. */
#ifndef QUORVEL_PLATFORM_POSTBOX_H_
#define QUORVEL_PLATFORM_POSTBOX_H_

#include <stdint.h>

#if defined(POSTBOX_BUILDING)
#define POSTBOX_EXPORT __attribute__((visibility("default")))
#else
#define POSTBOX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t postbox_window; /* 0 is never a window */

/* A new window with an empty queue; 0 on failure. */
POSTBOX_EXPORT postbox_window postbox_open(void);

/* Drops what waits; later posts to w fail; w is never handed out again. */
POSTBOX_EXPORT void postbox_close(postbox_window w);

/* Never blocks. 1 when queued, 0 when there is no such window. */
POSTBOX_EXPORT int postbox_post(postbox_window w, uint32_t message, uintptr_t wparam, intptr_t lparam);

/* A descriptor that polls readable exactly while messages wait; -1 for no
 * such window. It stays owned by the postbox and is closed with the window. */
POSTBOX_EXPORT int postbox_fd(postbox_window w);

/* 1: the oldest message was removed into the out-parameters (any of which
 * may be null); 0: none waits or no such window. */
POSTBOX_EXPORT int postbox_take(postbox_window w, uint32_t *message, uintptr_t *wparam, intptr_t *lparam);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_PLATFORM_POSTBOX_H_ */
