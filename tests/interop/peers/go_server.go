// A Go crypto/tls file server for the interop tests: serves DIR over HTTPS
// on 127.0.0.1:PORT with the chain and key given, TLS versions MIN..MAX
// (10, 11, 12, 13) and the curve preferences given (comma list of X25519,
// P256, P384, P521). It serves until it is killed. Standard library only.
package main

import (
	"crypto/tls"
	"log"
	"net/http"
	"os"
	"strings"
)

var versions = map[string]uint16{
	"10": tls.VersionTLS10, "11": tls.VersionTLS11, "12": tls.VersionTLS12, "13": tls.VersionTLS13,
}

var curves = map[string]tls.CurveID{
	"X25519": tls.X25519, "P256": tls.CurveP256, "P384": tls.CurveP384, "P521": tls.CurveP521,
}

func main() {
	if len(os.Args) != 8 {
		log.Fatal("usage: go_server PORT CHAIN KEY DIR MIN MAX CURVES")
	}
	pair, err := tls.LoadX509KeyPair(os.Args[2], os.Args[3])
	if err != nil {
		log.Fatal(err)
	}
	cfg := &tls.Config{
		Certificates: []tls.Certificate{pair},
		MinVersion:   versions[os.Args[5]],
		MaxVersion:   versions[os.Args[6]],
	}
	for _, c := range strings.Split(os.Args[7], ",") {
		cfg.CurvePreferences = append(cfg.CurvePreferences, curves[c])
	}
	srv := &http.Server{Addr: "127.0.0.1:" + os.Args[1], Handler: http.FileServer(http.Dir(os.Args[4])), TLSConfig: cfg}
	log.Fatal(srv.ListenAndServeTLS("", ""))
}
