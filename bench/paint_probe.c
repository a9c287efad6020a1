/* Times a program from its start to the moment its window shows a given picture, seen from
 * outside on the X server, so that two different programs are measured the same way.
 *
 *   paint_probe --title T --points "x,y x,y ..." [--expect "rrggbb rrggbb ..."]
 *               [--settle SECONDS] [--timeout SECONDS] [--trace] -- PROGRAM ARGS...
 *
 * The program is started in its own process group. The probe looks for a viewable top-level
 * window named T and reads the pixels at the points (window-relative) over and over.
 * - With --expect: prints "painted SECONDS" (from the start) at the first reading in which every
 *   point has its expected colour (each channel within a small tolerance).
 * - Without: prints "mapped SECONDS" and "first COLOURS" at the first reading, then, --settle
 *   seconds later, "settled COLOURS": what a caller uses to choose points and expectations.
 * - With --trace as well: every change of the reading as "at SECONDS COLOURS" (to see how a
 *   page builds up).
 * Then the program's group is ended. Exit status 0 when the wanted reading came, 1 otherwise. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { max_points = 512, channel_tolerance = 8 };

static const char *const usage_text =
    "usage: paint_probe --title T --points \"x,y ...\" [--expect \"rrggbb ...\"] "
    "[--settle S] [--timeout S] [--trace] -- PROGRAM ARGS...\n";

typedef struct {
  int x, y;
  unsigned long expected;
} Point;

static Point points[max_points];
static int point_count;
static int have_expectation;
static int trace;

static double now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void sleep_seconds(double s) {
  struct timespec ts = {(time_t)s, (long)((s - (double)(time_t)s) * 1e9)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

static int parse_points(const char *text) {
  const char *p = text;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    int x, y, used = 0;
    if (point_count == max_points || sscanf(p, "%d,%d%n", &x, &y, &used) != 2) return 0;
    points[point_count].x = x;
    points[point_count].y = y;
    ++point_count;
    p += used;
  }
  return point_count > 0;
}

static int parse_expectation(const char *text) {
  const char *p = text;
  for (int i = 0; i < point_count; ++i) {
    unsigned long colour;
    int used = 0;
    if (sscanf(p, " %lx%n", &colour, &used) != 1) return 0;
    points[i].expected = colour;
    p += used;
  }
  return 1;
}

static int has_title(Display *display, Window window, const char *title) {
  char *name = NULL;
  int same = 0;
  if (XFetchName(display, window, &name) && name) {
    same = strcmp(name, title) == 0;
    XFree(name);
  }
  return same;
}

static int ignore_x_error(Display *display, XErrorEvent *event) {
  (void)display;
  (void)event;
  return 0;
}

/* The viewable top-level window named `title`, or 0. */
static Window find_window(Display *display, const char *title) {
  Window root_return, parent, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
    return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && has_title(display, children[i], title))
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

/* Reads every point's colour; the rows are fetched one strip each from the root window, so what
 * is read is what the screen shows. Returns 0 when the window went away. */
static int read_colours(Display *display, Window window, unsigned long *colours) {
  int wx, wy;
  Window child;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &wx, &wy, &child))
    return 0;
  for (int i = 0; i < point_count; ++i) colours[i] = ~0UL;
  for (int i = 0; i < point_count; ++i) {
    if (colours[i] != ~0UL) continue;
    int y = points[i].y, min_x = points[i].x, max_x = points[i].x;
    for (int j = i; j < point_count; ++j)
      if (points[j].y == y) {
        if (points[j].x < min_x) min_x = points[j].x;
        if (points[j].x > max_x) max_x = points[j].x;
      }
    XImage *strip = XGetImage(display, DefaultRootWindow(display), wx + min_x, wy + y,
                              (unsigned)(max_x - min_x + 1), 1, AllPlanes, ZPixmap);
    if (!strip) return 0;
    for (int j = i; j < point_count; ++j)
      if (points[j].y == y) colours[j] = XGetPixel(strip, points[j].x - min_x, 0) & 0xffffff;
    XDestroyImage(strip);
  }
  return 1;
}

static int channel_close(unsigned long a, unsigned long b, int shift) {
  int d = (int)((a >> shift) & 0xff) - (int)((b >> shift) & 0xff);
  return d >= -channel_tolerance && d <= channel_tolerance;
}

static int all_expected(const unsigned long *colours) {
  for (int i = 0; i < point_count; ++i)
    for (int shift = 0; shift <= 16; shift += 8)
      if (!channel_close(colours[i], points[i].expected, shift)) return 0;
  return 1;
}

static void print_colours(const char *label, const unsigned long *colours) {
  printf("%s", label);
  for (int i = 0; i < point_count; ++i) printf(" %06lx", colours[i]);
  printf("\n");
}

static void end_group(pid_t child) {
  kill(-child, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(child, NULL, WNOHANG) == child) goto gone;
    sleep_seconds(0.01);
  }
  kill(-child, SIGKILL);
  waitpid(child, NULL, 0);
gone:
  /* Helpers of the program (web processes) may outlive it for a moment. */
  kill(-child, SIGKILL);
}

int main(int argc, char **argv) {
  const char *title = NULL;
  double settle = 3.0, timeout = 30.0;
  int first_arg = -1;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      first_arg = i + 1;
      break;
    }
    if (strcmp(argv[i], "--trace") == 0) {
      trace = 1;
      continue;
    }
    if (i + 1 >= argc) break;
    if (strcmp(argv[i], "--title") == 0) {
      title = argv[++i];
    } else if (strcmp(argv[i], "--points") == 0) {
      if (!parse_points(argv[++i])) break;
    } else if (strcmp(argv[i], "--expect") == 0) {
      if (!point_count || !parse_expectation(argv[++i])) break;
      have_expectation = 1;
    } else if (strcmp(argv[i], "--settle") == 0) {
      settle = atof(argv[++i]);
    } else if (strcmp(argv[i], "--timeout") == 0) {
      timeout = atof(argv[++i]);
    } else {
      break;
    }
  }
  if (!title || !point_count || first_arg < 0 || first_arg >= argc) {
    fputs(usage_text, stderr);
    return 2;
  }

  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "paint_probe: cannot open display %s\n", getenv("DISPLAY"));
    return 2;
  }
  /* The window may vanish between listing and reading; that is no failure of ours. */
  XSetErrorHandler(ignore_x_error);

  const double start = now_seconds();
  const pid_t child = fork();
  if (child < 0) {
    perror("paint_probe: fork");
    return 2;
  }
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[first_arg], argv + first_arg);
    perror("paint_probe: exec");
    _exit(127);
  }
  setpgid(child, child);

  unsigned long colours[max_points], last[max_points];
  Window window = 0;
  double mapped_at = 0;
  int traced = 0;
  int outcome = 1;
  while (now_seconds() - start < timeout) {
    if (waitpid(child, NULL, WNOHANG) == child) {
      fprintf(stderr, "paint_probe: the program ended before its window painted\n");
      kill(-child, SIGKILL);
      return 1;
    }
    if (!window) {
      window = find_window(display, title);
      if (!window) {
        sleep_seconds(0.001);
        continue;
      }
    }
    if (!read_colours(display, window, colours)) {
      window = 0;
      continue;
    }
    const double t = now_seconds() - start;
    if (trace && (!traced || memcmp(colours, last, sizeof(colours[0]) * point_count))) {
      char label[32];
      snprintf(label, sizeof label, "at %.6f", t);
      print_colours(label, colours);
      memcpy(last, colours, sizeof(colours[0]) * point_count);
      traced = 1;
    }
    if (have_expectation) {
      if (all_expected(colours)) {
        printf("painted %.6f\n", t);
        outcome = 0;
        break;
      }
    } else if (mapped_at == 0) {
      mapped_at = t;
      printf("mapped %.6f\n", t);
      print_colours("first", colours);
    } else if (t - mapped_at >= settle) {
      print_colours("settled", colours);
      outcome = 0;
      break;
    }
    sleep_seconds(0.001);
  }
  if (outcome != 0) fprintf(stderr, "paint_probe: no wanted reading within %.0f s\n", timeout);
  fflush(stdout);
  end_group(child);
  XCloseDisplay(display);
  return outcome;
}
