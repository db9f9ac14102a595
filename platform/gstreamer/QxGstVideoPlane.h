#pragma once
// The video plane of the Linux port. On the box the video sink draws on a plane of its own below
// the interface; here the program's own Wayland window is the box, and a plane is a subsurface
// group placed below the window's surface. The scene cuts a transparent hole where a video
// surface view is, and the video shows through it: a video sink that takes a window (GStreamer's
// video overlay interface, as waylandsink does) is given the program's display and the plane, and
// draws in the rectangle the view reports, on the program's own connection to the compositor.
//
// Each plane is a holder surface (a 1 × 1 transparent buffer at the window's origin, desynchronised
// so that the sink's frames show without the window committing) and, inside it, the subsurfaces
// the sink makes. Hiding the plane unmaps the holder, and with it everything the sink drew.
//
// Threads: SetWindow, and every operation of a plane but TakeRepaint, on the main thread (the
// window's); TakeRepaint on any (the player's "Video" thread watches with it); the sink draws from
// its own threads. One lock keeps the planes and the window's globals.

#include <cstdint>
#include <memory>

struct wl_display;
struct wl_surface;
typedef struct _GstElement GstElement;

class CQXGstVideoPlane {
 public:
  // The program's window, set by the program once the window exists and cleared (nulls) after
  // the players are gone and before the connection closes; planes that still exist then lose
  // their surfaces. Without a window, or on a compositor without subsurfaces, there is no plane.
  static void SetWindow(wl_display* display, wl_surface* surface);
  // A window is set whose compositor offers what a plane needs.
  static bool IsAvailable();

  CQXGstVideoPlane();
  ~CQXGstVideoPlane();
  CQXGstVideoPlane(const CQXGstVideoPlane&) = delete;
  CQXGstVideoPlane& operator=(const CQXGstVideoPlane&) = delete;

  // Makes sink draw into this plane in the current rectangle: the sink gets the window's display
  // and the plane's surface before it starts. False when sink takes no window or there is no
  // plane. The plane does not keep the sink alive; a later sink replaces it.
  bool Attach(GstElement* sink);
  // Gives the attached sink the display, the plane's surface and the current rectangle again; for
  // when its pipeline has reached PAUSED or PLAYING. A sink may set its window up only as it starts
  // and drop what it was given before: the rectangle the view reports every frame reaches the sink
  // only when it changes, so a sink that lost it would never hear it again. Harmless to a sink that
  // kept everything. The sink is not asked to draw its last frame again (expose): waylandsink then
  // waits for the compositor and drops the frame that comes meanwhile, which after a seek while
  // paused is the only one.
  void Refresh();
  // Where the video goes, in window pixels; a rectangle without area hides the plane.
  void SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);

  // The holder is mapped: a sink attached now shows its frames.
  bool IsShown() const;

  // What the compositor has done since AwaitRepaint: None when nothing is awaited.
  enum class Repaint { None, Waiting, Hidden, Done };
  // Asks the compositor to say when it has next drawn the plane: at once when the plane is shown,
  // or else as soon as it is shown again. For a sink that drops the frame that comes while it
  // waits for the compositor to take the one before (waylandsink): after a seek while paused that
  // frame is the last, and once the compositor has drawn, the sink draws again what it is given.
  void AwaitRepaint();
  // Dispatches the plane's events and answers what became of the last AwaitRepaint: Done once
  // (the wait then ends), Hidden while the plane is not shown, Waiting while the compositor has
  // not drawn it. Any thread.
  Repaint TakeRepaint();
  // Ends the wait of AwaitRepaint, if any.
  void CancelRepaint();

  // The plane's Wayland side; opaque.
  struct Priv;

 private:
  std::unique_ptr<Priv> m_priv;
};
