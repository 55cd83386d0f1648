// The one way the build-time embedding scripts write text as C++: a string literal split into lines, so that
// the generated files stay readable and diffable. Backslash, quote, tab, carriage return and newline get their
// C escapes; other control characters and non-ASCII characters (only ever inside comments) go out as the octal
// escapes of their UTF-8 bytes. `indent` starts every line of the literal.

export function cppString( text, indent = '\t' ) {

	const pieces = [];
	let current = '';

	for ( const ch of text ) {

		const code = ch.codePointAt( 0 );
		if ( ch === '\\' ) current += '\\\\';
		else if ( ch === '"' ) current += '\\"';
		else if ( ch === '\t' ) current += '\\t';
		else if ( ch === '\r' ) current += '\\r';
		else if ( ch === '\n' ) {

			current += '\\n';
			pieces.push( current );
			current = '';

		} else if ( code < 0x20 || code > 0x7e ) {

			for ( const byte of Buffer.from( ch, 'utf8' ) ) current += '\\' + byte.toString( 8 ).padStart( 3, '0' );

		} else current += ch;

	}

	if ( current !== '' || pieces.length === 0 ) pieces.push( current );
	return pieces.map( ( p ) => `${indent}"${p}"` ).join( '\n' );

}
