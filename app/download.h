// One HTTP/1.1 GET for currentUrl: URL split, output file name, connection
// (with TLS for https://), request, response header lines, then either the
// redirect target of a Location header or the body saved to the output file.
#pragma once

extern char* outFileName;                 // output path, chosen on the first request
extern unsigned long long contentLength;  // last Content-Length of this response, 0 unknown
extern unsigned long long bytesReceived;  // body (payload) bytes received of this response
extern char* redirectTarget;              // copy of the last Location value, then the URL it resolves to
extern bool savedComplete;                // a response body has been saved whole

// Performs one request; returns the redirect target (owned by redirectTarget)
// or null when the request is finished or failed.
const char* download();
// The output path for the last component of path (see the naming rules in download.cpp).
char* mkFileName(const char* path);
// Takes a name the server chose (already made safe) as the output file's; an
// empty name changes nothing.
void takeServerName(const char* name);
// Joins the strings up to a null pointer into a new heap string; null when
// first is null or memory runs out.
char* concat(const char* first, ...);
// Frees the state kept across requests (tests).
void resetDownloadState();
