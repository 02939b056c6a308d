.PHONY: test deps demo clean

# Runs every test: native, AddressSanitizer+UBSan, ThreadSanitizer, wine64; builds and checks win32.
test: deps
	scripts/test-all.sh

deps:
	scripts/install-deps.sh

demo: deps
	@echo "The demo arrives with the VST3 client; 'make test' runs the tests meanwhile."

clean:
	rm -rf build
