// The job token of the index: the credential a job presents with every upload. Its readable
// head names the job; what follows the head is secret and is never looked at here.
//
// Form: "<job id>:<first>:<second>" in unsigned decimal, optionally followed by ":" and the
// secret part. constructJobToken(jobId, first, second) builds the head alone, the form of a
// token made on this host when the job manager's one cannot be used.
//
// What callers may rely on:
//   - parseJobToken answers true and fills the three numbers only for a well-formed token;
//     otherwise it answers false and leaves them as they were. An empty text is not well formed;
//   - parseJobToken(constructJobToken(j, a, b), ...) gives back j, a and b;
//   - neither function writes the token anywhere: the call-point detail is the job id only.
// Call points: "parseJobToken" (a scripted failure answers false), "constructJobToken".
#pragma once

#include <string>

bool parseJobToken(const std::string& token, unsigned long long& jobId, unsigned long long& first,
                   unsigned long long& second);
std::string constructJobToken(unsigned long long jobId, unsigned long long first, unsigned long long second);
