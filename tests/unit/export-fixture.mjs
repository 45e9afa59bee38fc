// The export fixture book: every mark and block the editor makes, scripts
// other than Latin, characters XML forbids, an empty document, planning
// fields and one long document. Shared by the unit and end-to-end tests.

export const TAMIL = 'வணக்கம் உலகம்';
export const EMOJI = '😀';
export const ODD_TITLE = 'It\'s "quoted" & <odd>';
export const CONTROL_TITLE = 'Bell\u0001 and \uFFFF end';

export function longBody(words = 20000) {
  const paragraphs = [];
  for (let start = 0; start < words; start += 100) {
    const line = [];
    for (let index = start; index < Math.min(start + 100, words); index += 1) line.push(`word${index}`);
    paragraphs.push(`<p>${line.join(' ')}</p>`);
  }
  return paragraphs.join('');
}

export function fixtureManuscript({ long = true } = {}) {
  const items = [
    {
      id: 'f-1', type: 'folder', title: 'Part "One" & <Friends>', content: '', children: [
        {
          id: 's-1', type: 'scene', title: 'Marks',
          content: '<p><b>bold</b> <i>italic</i> <u>under</u> <a href="https://example.com/?a=1&amp;b=2">link</a></p>'
            + '<h2>Heading</h2><ul><li>item one</li><li>item two</li></ul><blockquote>quoted</blockquote>'
            + '<div>line one<br>line two<br>line three</div>',
          synopsis: 'A synopsis with *stars*', notes: 'Private note\nsecond line',
        },
        { id: 's-2', type: 'scene', title: 'Tamil', content: `<p>${TAMIL} ${EMOJI} done</p>` },
        { id: 's-3', type: 'scene', title: ODD_TITLE, content: '<p>Braces {a} and back\\slash</p>' },
        { id: 's-4', type: 'scene', title: CONTROL_TITLE, content: '<p>ctl\u0001 x\uFFFF y</p>' },
        { id: 's-5', type: 'scene', title: '', content: '' },
      ],
    },
    { id: 'f-root-notes-1', type: 'folder', title: 'Notes', rootSection: 'notes', children: [] },
  ];
  if (long) items[0].children.push({ id: 's-6', type: 'scene', title: 'Long', content: longBody() });
  return { title: 'Fixture "Book" & Co', items };
}

// Bodies that would run script if they ever reached a live document.
export const PAYLOAD_BODY = '<p>safe text</p><img src=x onerror="window.__exportRan = 1">'
  + '<svg onload="window.__exportRan = 2"><circle r="1"/></svg>'
  + '<script>window.__exportRan = 3</script>'
  + '<p><a href="javascript:window.__exportRan = 4">click</a></p>';
