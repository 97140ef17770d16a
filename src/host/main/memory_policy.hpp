#pragma once
// How the process's heap treats the large, short-lived buffers of picture work
// (decoded screenshots, thumbnails, encoded uploads).
namespace gbx::host {

// Large blocks get pages of their own and go back to the system when freed.
// glibc would otherwise raise its threshold after the first large free and keep
// later screenshots' pixels in the heap long after the upload ended.
void returnLargeBlocksToTheSystem();

}  // namespace gbx::host
